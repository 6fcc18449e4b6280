# Run by cmake --install: records the library folder in the installed package.
# The path is the final one, without DESTDIR, which only stages the files.
set(library_dir "${TARNKEL_LIBRARY_DIR}")
if(NOT IS_ABSOLUTE "${library_dir}")
  set(library_dir "${CMAKE_INSTALL_PREFIX}/${library_dir}")
endif()
set(file "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${TARNKEL_PYTHON_PACKAGE}/_install.py")
message(STATUS "Installing: ${file}")
file(WRITE "${file}" "# Written by cmake --install.\nLIBRARY_DIR = \"${library_dir}\"\n")
