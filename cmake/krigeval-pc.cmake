# Installs krigeval.pc, written at install time so that the paths in it are
# those of the prefix actually installed to (cmake --install --prefix P).
# Expects KRIGEVAL_PC_IN, KRIGEVAL_PC_STAGE (a directory of the build tree),
# KRIGEVAL_PC_VERSION and the GNUInstallDirs values KRIGEVAL_PC_LIBDIR and
# KRIGEVAL_PC_INCLUDEDIR (relative to the prefix, or absolute).
set(KRIGEVAL_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(KRIGEVAL_PC_DEST "${KRIGEVAL_PC_LIBDIR}/pkgconfig")
if(NOT IS_ABSOLUTE "${KRIGEVAL_PC_DEST}")
  set(KRIGEVAL_PC_DEST "${CMAKE_INSTALL_PREFIX}/${KRIGEVAL_PC_DEST}")
endif()
foreach(dir KRIGEVAL_PC_LIBDIR KRIGEVAL_PC_INCLUDEDIR)
  if(NOT IS_ABSOLUTE "${${dir}}")
    set(${dir} "\${prefix}/${${dir}}")
  endif()
endforeach()
# One staging directory per prefix: installs to different prefixes from the
# same build tree may run at the same time.
string(MD5 KRIGEVAL_PC_KEY "${CMAKE_INSTALL_PREFIX}")
set(KRIGEVAL_PC_FILE "${KRIGEVAL_PC_STAGE}/${KRIGEVAL_PC_KEY}/krigeval.pc")
configure_file("${KRIGEVAL_PC_IN}" "${KRIGEVAL_PC_FILE}" @ONLY)
file(INSTALL DESTINATION "${KRIGEVAL_PC_DEST}" TYPE FILE FILES "${KRIGEVAL_PC_FILE}")
file(REMOVE_RECURSE "${KRIGEVAL_PC_STAGE}/${KRIGEVAL_PC_KEY}")
