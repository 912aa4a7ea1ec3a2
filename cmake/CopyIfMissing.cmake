# Copies src to dst unless dst is there already: an existing config.ini holds
# the user's settings. A link counts as there too, even one whose target is
# missing, so nothing is ever written through it.
#
# As a script: cmake -D src=<file> -D dst=<file> -P CopyIfMissing.cmake
# From an install script: set src and dst, then include() this file.
if(EXISTS "${dst}" OR IS_SYMLINK "${dst}")
    message(STATUS "Keeping existing: ${dst}")
else()
    message(STATUS "Installing: ${dst}")
    get_filename_component(dir "${dst}" DIRECTORY)
    file(MAKE_DIRECTORY "${dir}")
    file(COPY_FILE "${src}" "${dst}")
endif()
