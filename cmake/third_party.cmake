# Pinned C sources fetched by scripts/fetch-third-party into third_party/. They keep their own flags:
# no warnings, no sanitizers, -O2 even in Debug builds.
set(TW_THIRD_PARTY "${PROJECT_SOURCE_DIR}/third_party")
if(NOT EXISTS "${TW_THIRD_PARTY}/tree-sitter/.integrity")
  message(FATAL_ERROR "third_party/ is missing: run scripts/fetch-third-party (scripts/test does it)")
endif()

function(tw_third_party_flags target)
  target_compile_options(${target} PRIVATE -w -O2)
  set_target_properties(${target} PROPERTIES C_STANDARD 11 POSITION_INDEPENDENT_CODE ON)
endfunction()

# tree-sitter runtime (ABI 14)
set(TS_LIB "${TW_THIRD_PARTY}/tree-sitter/vendor/tree-sitter/lib")
add_library(tw_tree_sitter STATIC "${TS_LIB}/src/lib.c")
target_include_directories(tw_tree_sitter SYSTEM PUBLIC "${TS_LIB}/include" PRIVATE "${TS_LIB}/src")
target_compile_definitions(tw_tree_sitter PRIVATE _POSIX_C_SOURCE=200112L _DEFAULT_SOURCE)
tw_third_party_flags(tw_tree_sitter)

# One static library per grammar directory.
function(tw_grammar name dir)
  set(sources "${dir}/parser.c")
  if(EXISTS "${dir}/scanner.c")
    list(APPEND sources "${dir}/scanner.c")
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PRIVATE "${dir}")
  tw_third_party_flags(${name})
endfunction()

tw_grammar(tw_grammar_typescript "${TW_THIRD_PARTY}/tree-sitter-typescript/typescript/src")
tw_grammar(tw_grammar_tsx "${TW_THIRD_PARTY}/tree-sitter-typescript/tsx/src")
tw_grammar(tw_grammar_python "${TW_THIRD_PARTY}/tree-sitter-python/src")
tw_grammar(tw_grammar_rust "${TW_THIRD_PARTY}/tree-sitter-rust/src")
tw_grammar(tw_grammar_go "${TW_THIRD_PARTY}/tree-sitter-go/src")
tw_grammar(tw_grammar_java "${TW_THIRD_PARTY}/tree-sitter-java/src")
tw_grammar(tw_grammar_csharp "${TW_THIRD_PARTY}/tree-sitter-c-sharp/src")
tw_grammar(tw_grammar_c "${TW_THIRD_PARTY}/tree-sitter-c/src")
tw_grammar(tw_grammar_cpp "${TW_THIRD_PARTY}/tree-sitter-cpp/src")
add_library(tw_grammars INTERFACE)
target_link_libraries(tw_grammars INTERFACE tw_grammar_typescript tw_grammar_tsx tw_grammar_python
  tw_grammar_rust tw_grammar_go tw_grammar_java tw_grammar_csharp tw_grammar_c tw_grammar_cpp tw_tree_sitter)

# SQLite amalgamation
set(SQLITE_DIR "${TW_THIRD_PARTY}/better-sqlite3/deps/sqlite3")
add_library(tw_sqlite STATIC "${SQLITE_DIR}/sqlite3.c")
# The page table (sqlite_dbpage) lets an open look at the root page of each table and index
# without reading their rows.
target_include_directories(tw_sqlite SYSTEM PUBLIC "${SQLITE_DIR}")
target_compile_definitions(tw_sqlite PUBLIC
  SQLITE_THREADSAFE=1 SQLITE_ENABLE_FTS5 SQLITE_DQS=0 SQLITE_DEFAULT_MEMSTATUS=0
  SQLITE_DEFAULT_WAL_SYNCHRONOUS=1 SQLITE_OMIT_DEPRECATED SQLITE_OMIT_SHARED_CACHE
  SQLITE_OMIT_LOAD_EXTENSION SQLITE_ENABLE_DBPAGE_VTAB)
target_link_libraries(tw_sqlite PUBLIC Threads::Threads m)
tw_third_party_flags(tw_sqlite)

# BLAKE3 (portable code plus the x86-64 assembly kernels)
set(BLAKE3_DIR "${TW_THIRD_PARTY}/blake3-native/c")
add_library(tw_blake3 STATIC
  "${BLAKE3_DIR}/blake3.c" "${BLAKE3_DIR}/blake3_dispatch.c" "${BLAKE3_DIR}/blake3_portable.c"
  "${BLAKE3_DIR}/blake3_sse2_x86-64_unix.S" "${BLAKE3_DIR}/blake3_sse41_x86-64_unix.S"
  "${BLAKE3_DIR}/blake3_avx2_x86-64_unix.S" "${BLAKE3_DIR}/blake3_avx512_x86-64_unix.S")
target_include_directories(tw_blake3 SYSTEM PUBLIC "${BLAKE3_DIR}")
tw_third_party_flags(tw_blake3)
