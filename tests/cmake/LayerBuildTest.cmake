# Builds the fixture (fixture/) one way and checks that the build answers as the layers say.
#   cmake -DCASE=<case> -DFIXTURE=<dir> -DWORK=<dir> -DCMAKE_DIR=<cmake/ of the checkout>
#         -DGENERATOR=<generator> -DCXX=<compiler> -P LayerBuildTest.cmake
# Cases:
#   downward     upper/ includes and links lower/: configures and builds
#   include-up   lower/ includes a header of upper/: the compile fails, naming the header
#   link-up      lower/ links upper/: the configuration stops, naming both
foreach(required CASE FIXTURE WORK CMAKE_DIR GENERATOR CXX)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "LayerBuildTest.cmake: ${required} is not set")
  endif()
endforeach()

set(options "")
if(CASE STREQUAL "downward")
elseif(CASE STREQUAL "include-up")
  list(APPEND options -DFIXTURE_REACH_UP=ON)
elseif(CASE STREQUAL "link-up")
  list(APPEND options -DFIXTURE_LINK_UP=ON)
else()
  message(FATAL_ERROR "LayerBuildTest.cmake: no case \"${CASE}\"")
endif()

set(build ${WORK}/${CASE})
file(REMOVE_RECURSE ${build})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${FIXTURE} -B ${build} -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX}
          -DCLIPDECK_CMAKE_DIR=${CMAKE_DIR} ${options}
  RESULT_VARIABLE configured OUTPUT_VARIABLE configure_output ERROR_VARIABLE configure_output)
if(CASE STREQUAL "link-up")
  if(configured EQUAL 0)
    message(FATAL_ERROR "lower/ linking upper/ was configured:\n${configure_output}")
  endif()
  if(NOT configure_output MATCHES "lower \\(lower/\\) links upper \\(upper/\\): upper/ is a folder above lower/")
    message(FATAL_ERROR "The configuration stopped for another reason:\n${configure_output}")
  endif()
  return()
endif()
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "The fixture did not configure:\n${configure_output}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} --build ${build}
  RESULT_VARIABLE built OUTPUT_VARIABLE build_output ERROR_VARIABLE build_output)
if(CASE STREQUAL "downward")
  if(NOT built EQUAL 0)
    message(FATAL_ERROR "upper/ including lower/ did not build:\n${build_output}")
  endif()
else()
  if(built EQUAL 0)
    message(FATAL_ERROR "lower/ including upper/Upper.h built:\n${build_output}")
  endif()
  if(NOT build_output MATCHES "Lower\\.cpp:4:[0-9]+: fatal error: [^\n]*upper/Upper\\.h[^\n]*(file not found|No such file)")
    message(FATAL_ERROR "The build failed for another reason:\n${build_output}")
  endif()
endif()
