# xav's picture writers and the mark its files carry, as a library of their
# own: xav links it, and the fuzz build, which leaves the rest of xav out,
# builds it for the writers' harness.
if(NOT TARGET flipr_xav_writers)
  find_path(GIFLIB_INCLUDE gif_lib.h)
  find_library(GIFLIB_LIBRARY gif)
  find_path(SPNG_INCLUDE spng.h)
  find_library(SPNG_LIBRARY spng)
  if(NOT GIFLIB_INCLUDE OR NOT GIFLIB_LIBRARY OR NOT SPNG_INCLUDE OR NOT SPNG_LIBRARY)
    message(FATAL_ERROR "xav's writers need giflib and libspng (apt-get install libgif-dev libspng-dev)")
  endif()
  find_package(Threads REQUIRED)
  add_library(flipr_xav_writers STATIC
    ${PROJECT_SOURCE_DIR}/xav/gif_writer.cpp
    ${PROJECT_SOURCE_DIR}/xav/png_writer.cpp
    ${PROJECT_SOURCE_DIR}/xav/mark_check.cpp)
  target_include_directories(flipr_xav_writers PUBLIC ${PROJECT_SOURCE_DIR} PRIVATE ${GIFLIB_INCLUDE} ${SPNG_INCLUDE})
  target_link_libraries(flipr_xav_writers PUBLIC flipr_prepare ${GIFLIB_LIBRARY} ${SPNG_LIBRARY} Threads::Threads)
endif()
