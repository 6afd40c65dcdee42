# `cpack -G DEB` in a build tree makes a Debian package of both programs
# and their manual pages.
set(CPACK_PACKAGE_NAME diskcompact)
set(CPACK_PACKAGE_VENDOR "the diskcompact developers")
set(CPACK_PACKAGE_CONTACT "diskcompact maintainers <maintainers@users.noreply.c-seed-c10da7d4.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "compact a disk map and print every step, and draw the trace")
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "diskcompact reads a dense disk map from the file test, lays the disk out"
  "as a list of cells, moves whole files into free space from the highest"
  "file number down, and prints the whole cell list after every cell a move"
  "changes. diskcompact-picture draws such a trace as a PNG picture, one"
  "pixel row per printed line and one pixel column per cell.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY diskcompact)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libc6, libstdc++6, libpng16-16t64 | libpng16-16, zlib1g, libfreetype6")
set(CPACK_STRIP_FILES ON)
include(CPack)
