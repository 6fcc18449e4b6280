# Run by cpack before it builds the packages: the staged programs lose the
# RPATH that lets them find the library in other install prefixes.
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
list(FILTER staged INCLUDE REGEX "/bin/[^/]+$")
foreach(file ${staged})
  file(RPATH_REMOVE FILE "${file}")
endforeach()
