# Embedding data files: every file of a folder is compressed with raw deflate at build
# time and linked into the program through .incbin.
#
#   talvane_embed_set(<target> <SET_NAME> <folder>)   a sorted set looked up by path
#   talvane_embed_blob(<target> <BLOB_NAME> <file>)    one compressed file on its own
#   talvane_embed_generated_set(<target> <SET_NAME> <folder> <file>...)
#                                                      a set of files the build makes, so
#                                                      the embedding waits for them
#
# Both declare their symbol in the generated header "embedded/<name_lower>.hpp" and
# define TALVANE_EMBEDDED_<NAME> for the target's sources, so that code can use a set
# from the moment the build embeds it.

set(TALVANE_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)

function(_talvane_embed kind target name source inputs)
  string(TOLOWER ${name} lower)
  set(dir ${TALVANE_GENERATED_DIR}/embedded)
  set(outputs ${dir}/${lower}.S ${dir}/${lower}.cpp ${dir}/${lower}.hpp ${dir}/${lower}.bin)
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND talvane_embed ${kind} ${name} ${source} ${dir}
    DEPENDS talvane_embed ${inputs}
    COMMENT "Embedding ${name}"
    VERBATIM)
  target_sources(${target} PRIVATE ${dir}/${lower}.S ${dir}/${lower}.cpp ${dir}/${lower}.hpp)
  target_compile_definitions(${target} PRIVATE TALVANE_EMBEDDED_${name})
  set_source_files_properties(${dir}/${lower}.S PROPERTIES OBJECT_DEPENDS ${dir}/${lower}.bin)
endfunction()

function(talvane_embed_set target set_name folder)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS LIST_DIRECTORIES false ${folder}/*)
  _talvane_embed(set ${target} ${set_name} ${folder} "${files}")
endfunction()

function(talvane_embed_blob target blob_name file)
  _talvane_embed(blob ${target} ${blob_name} ${file} ${file})
endfunction()

# A set whose files other build steps make: `folder` is read when the embedding runs,
# after every file named after the folder exists.
#   talvane_embed_generated_set(<target> <SET_NAME> <folder> <file>...)
function(talvane_embed_generated_set target set_name folder)
  _talvane_embed(set ${target} ${set_name} ${folder} "${ARGN}")
endfunction()
