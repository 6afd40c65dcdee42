# Fails, naming each, where a source file includes a header by a path. The
# compiler looks for such a header beside the including file before it
# looks in any include root, so src/compaction.cpp would find
# "output/output_sink.hpp" whatever its target links.
#
#   cmake -DSOURCE_DIR=DIR -P includes_name_no_folder.cmake
file(GLOB_RECURSE sources LIST_DIRECTORIES false
  ${SOURCE_DIR}/src/*.[ch]pp ${SOURCE_DIR}/picture/*.[ch]pp
  ${SOURCE_DIR}/tests/*.[ch]pp ${SOURCE_DIR}/bench/*.[ch]pp)
set(found)
foreach(source IN LISTS sources)
  file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*(\"[^\"]*/|<[^>]*\\.\\.)")
  foreach(include IN LISTS includes)
    string(APPEND found "\n  ${source}: ${include}")
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "includes that name a folder:${found}")
endif()
