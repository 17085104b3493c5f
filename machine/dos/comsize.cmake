# Prints the size of a linked .COM file: cmake -DFILE=path -P comsize.cmake
file(SIZE ${FILE} size)
math(EXPR kb "(${size} + 1023) / 1024")
get_filename_component(name ${FILE} NAME)
message(STATUS "${name}: ${size} bytes (${kb} KB)")
