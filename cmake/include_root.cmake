# An include root of its own for a target whose files share a folder with
# other targets' folders or files: a folder in the build tree that holds
# links to the target's headers and nothing else. The links are made anew
# at each configure, so a header dropped from the list is gone with it; an
# edit to a header is seen through its link, and rebuilds what includes it.
#
#   diskcompact_include_root(TARGET HEADER...)   (headers relative to the
#                                                 current source directory)
function(diskcompact_include_root target)
  set(root ${PROJECT_BINARY_DIR}/include_roots/${target})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root})
  foreach(header IN LISTS ARGN)
    cmake_path(GET header FILENAME name)
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${root}/${name} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PUBLIC ${root})
endfunction()
