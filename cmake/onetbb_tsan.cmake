# oneTBB for the tsan build. ThreadSanitizer sees no synchronisation inside code it did not
# instrument: with the system's libtbb, every hand-over of a task or a pipeline item between two
# threads would look like a data race. The tsan build therefore compiles oneTBB, the system's
# version fetched by scripts/fetch-third-party, with ThreadSanitizer, and links it in place of
# the system's; its targets TBB::tbb and TBB::tbbmalloc stand where find_package(TBB) puts them.
set(TW_ONETBB_DIR "${PROJECT_SOURCE_DIR}/third_party/onetbb")
if(NOT EXISTS "${TW_ONETBB_DIR}/.integrity")
  message(FATAL_ERROR "third_party/onetbb is missing: run scripts/fetch-third-party")
endif()
set(TBB_SANITIZE thread CACHE STRING "" FORCE)
set(TBB_TEST OFF CACHE BOOL "" FORCE)
set(TBB_EXAMPLES OFF CACHE BOOL "" FORCE)
set(TBB_STRICT OFF CACHE BOOL "" FORCE)
set(TBBMALLOC_PROXY_BUILD OFF CACHE BOOL "" FORCE)
set(TBB_DISABLE_HWLOC_AUTOMATIC_SEARCH ON CACHE BOOL "" FORCE)
add_subdirectory("${TW_ONETBB_DIR}" "${PROJECT_BINARY_DIR}/onetbb" EXCLUDE_FROM_ALL SYSTEM)
# Its warnings are not ours to fix.
target_compile_options(tbb PRIVATE -w)
target_compile_options(tbbmalloc PRIVATE -w)
