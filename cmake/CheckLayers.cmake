# Stops with a list of offences when a source file includes a folder above its own layer.
#   cmake -DROOT=<source tree> -P cmake/CheckLayers.cmake
#
# The layers, lowest first; a folder includes itself and what its line names:
#   core/   the utilities everything uses
#   link/   the protocol, the line, the worker, the model table           core
#   tools/  the logic of the file tools                                    core link
#   ui/     every window and the window kit                                core link tools
#   cli/    the command-line program                                       core link tools
#   sim/    the simulated receiver                                         core, and of link/
#           only the line interface and the tables
#   app/    the window program                                             everything but tests
#   tests/soak/  the fault soak of the test and the benchmark              core link tools sim
# Every include of our own names its folder ("link/Line.h"), so none slips past this list.

cmake_minimum_required(VERSION 3.25)

if(NOT ROOT)
  message(FATAL_ERROR "CheckLayers.cmake: set ROOT to the source tree")
endif()

set(below_core "")
set(below_link core)
set(below_tools core link)
set(below_ui core link tools)
set(below_cli core link tools)
set(below_sim core)
set(below_app core link tools ui cli)
set(below_soak core link tools sim)
# The files of link/ that the simulator may include besides the folders above.
set(sim_link_files link/Line.h link/SectorTable.h)

set(offences "")
foreach(layer core link tools ui cli sim app soak)
  set(folder ${layer})
  if(layer STREQUAL "soak")
    set(folder tests/soak)
  endif()
  file(GLOB sources ${ROOT}/${folder}/*.cpp ${ROOT}/${folder}/*.h)
  foreach(source ${sources})
    file(RELATIVE_PATH name ${ROOT} ${source})
    file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${includes})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" included "${line}")
      if(NOT included MATCHES "/")
        string(APPEND offences "  ${name} includes \"${included}\" without its folder\n")
        continue()
      endif()
      string(REGEX REPLACE "/.*$" "" target "${included}")
      if(layer STREQUAL "soak" AND included MATCHES "^soak/")
        continue()
      endif()
      if(target STREQUAL layer)
        continue()
      endif()
      if(target IN_LIST below_${layer})
        continue()
      endif()
      if(layer STREQUAL "sim" AND included IN_LIST sim_link_files)
        continue()
      endif()
      string(APPEND offences "  ${name} includes ${included}: ${folder}/ may include only ${folder}/")
      foreach(allowed ${below_${layer}})
        string(APPEND offences ", ${allowed}/")
      endforeach()
      if(layer STREQUAL "sim")
        list(JOIN sim_link_files ", " sim_files)
        string(APPEND offences " and ${sim_files}")
      endif()
      string(APPEND offences "\n")
    endforeach()
  endforeach()
endforeach()

if(offences)
  message(FATAL_ERROR "An include climbs a layer:\n${offences}")
endif()
