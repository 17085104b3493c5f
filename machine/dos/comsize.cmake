# Prints the size of a linked .COM file: cmake -DFILE=path -P comsize.cmake. For a packed one (its
# image beside it as FILE.image) also the image that the start unpacks in memory.
file(SIZE ${FILE} size)
math(EXPR kb "(${size} + 1023) / 1024")
get_filename_component(name ${FILE} NAME)
if(EXISTS ${FILE}.image)
  file(SIZE ${FILE}.image image)
  message(STATUS "${name}: ${size} bytes (${kb} KB), packed; the image unpacked in memory ${image} bytes")
else()
  message(STATUS "${name}: ${size} bytes (${kb} KB)")
endif()
