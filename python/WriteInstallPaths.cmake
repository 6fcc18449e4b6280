# Run by cmake --install: records in the installed package where the library
# is, relative to the package, so that the prefix can move as a whole (as the
# programs find the library through $ORIGIN/../lib).
set(library_dir "${TARNKEL_LIBRARY_DIR}")
if(NOT IS_ABSOLUTE "${library_dir}")
  set(library_dir "${CMAKE_INSTALL_PREFIX}/${library_dir}")
endif()
file(RELATIVE_PATH relative "${CMAKE_INSTALL_PREFIX}/${TARNKEL_PYTHON_PACKAGE}" "${library_dir}")
set(file "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${TARNKEL_PYTHON_PACKAGE}/_install.py")
message(STATUS "Installing: ${file}")
file(WRITE "${file}" "# Written by cmake --install: the library folder, relative to this package.\nLIBRARY_DIR = \"${relative}\"\n")
