# PKTGET.COM, the TCP client, and PKTSTAT.COM, which shows a driver's counters: small programs whose
# start checks the memory DOS gave them (start.cpp, as TERMIN's and PKTPING's).
set(flags ${ZARN_M16_FLAGS})
list(REMOVE_ITEM flags -flto)
add_library(pktdrv_get_m16 OBJECT start.cpp pktget.cpp client.cpp tcp.cpp pktcall.cpp)
target_compile_definitions(pktdrv_get_m16 PRIVATE RX_SLOTS=8)
add_library(pktdrv_stat_m16 OBJECT start.cpp pktstat.cpp pktcall.cpp)
foreach(lib pktdrv_get_m16 pktdrv_stat_m16)
  target_compile_options(${lib} PRIVATE ${flags})
  target_include_directories(${lib} PRIVATE ${PROJECT_SOURCE_DIR})
endforeach()
zarn_dos_com(pktdrv_get PKTGET.COM pktdrv_get_m16 zarndosmem_m16 LDFLAGS --defsym=__stack_size=2048)
zarn_dos_com(pktdrv_stat PKTSTAT.COM pktdrv_stat_m16 zarndosmem_m16 LDFLAGS --defsym=__stack_size=1024)
# The example batch file, with DOS line ends, beside the programs.
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/dos/ONLINE.BAT
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/dos
  COMMAND sh -c "sed 's/$/\\r/' \"$0\" > \"$1\"" ${CMAKE_CURRENT_SOURCE_DIR}/ONLINE.BAT ${PROJECT_BINARY_DIR}/dos/ONLINE.BAT
  DEPENDS ONLINE.BAT
  VERBATIM)
add_custom_target(pktdrv_online ALL DEPENDS ${PROJECT_BINARY_DIR}/dos/ONLINE.BAT)
