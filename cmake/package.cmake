# package.cmake: what `cmake --install` adds beyond each component's own
# files: the command-line host with its man page, the licence and notices,
# the pkg-config file and the CMake config package. Included by the top-level CMakeLists.txt once
# every target exists.
include(CMakePackageConfigHelpers)

# ---- zelhost: installed program, version, man page ----------------------------
if(TARGET zelhost)
  vx_relative(zelhost_to_lib ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_LIBDIR})
  vx_relative(zelhost_to_ops ${CMAKE_INSTALL_BINDIR} ${VX_INSTALL_OPSDIR})
  vx_relative(zelhost_to_pool ${CMAKE_INSTALL_BINDIR} ${VX_INSTALL_POOLDIR})
  set_target_properties(zelhost PROPERTIES INSTALL_RPATH "$ORIGIN/${zelhost_to_lib}")
  # Where an installed zelhost finds its operator directory and image pool,
  # relative to itself.
  # (main.cpp reads the version and the pool, session.cpp in
  # zelhost_core the operator directory.)
  target_compile_definitions(zelhost PRIVATE ZELHOST_VERSION="${PROJECT_VERSION}"
                             ZELHOST_INSTALLED_POOL="${zelhost_to_pool}")
  vx_relative(zelhost_to_templates ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_DATADIR}/${PROJECT_NAME}/templates)
  target_compile_definitions(zelhost_core PRIVATE ZELHOST_INSTALLED_OPS="${zelhost_to_ops}"
                             ZELHOST_INSTALLED_TEMPLATES="${zelhost_to_templates}")
  add_dependencies(zelhost title_templates)
  install(TARGETS zelhost RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  include(${CMAKE_CURRENT_LIST_DIR}/manpage.cmake)
endif()

# ---- licence: the project's own, and those of what the build links ----------------
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/NOTICE DESTINATION ${CMAKE_INSTALL_DOCDIR})

# ---- pkg-config ------------------------------------------------------------------
set(VX_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
vx_relative(VX_PC_TO_PREFIX ${VX_PKGCONFIG_DIR} .)
configure_file(${CMAKE_CURRENT_LIST_DIR}/vexelgl.pc.in ${CMAKE_BINARY_DIR}/package/vexelgl.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/vexelgl.pc DESTINATION ${VX_PKGCONFIG_DIR})

# ---- find_package(vexel3d) ----------------------------------------------------------
set(VX_ZELHOST_SONAME libzelhost.so.${PROJECT_VERSION_MAJOR})
set(VX_ZELHOST_LIBRARY ${CMAKE_INSTALL_LIBDIR}/${VX_ZELHOST_SONAME})
configure_package_config_file(
  ${CMAKE_CURRENT_LIST_DIR}/vexel3dConfig.cmake.in ${CMAKE_BINARY_DIR}/package/vexel3dConfig.cmake
  INSTALL_DESTINATION ${VX_INSTALL_CMAKEDIR}
  PATH_VARS VX_INSTALL_INCLUDEDIR VX_INSTALL_OPSDIR VX_INSTALL_FREI0RDIR VX_ZELHOST_LIBRARY)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/vexel3dConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/vexel3dConfig.cmake
              ${CMAKE_BINARY_DIR}/package/vexel3dConfigVersion.cmake
        DESTINATION ${VX_INSTALL_CMAKEDIR})

# ---- the render farm: Slurm job scripts and their submit wrapper ---------------------
# share/vexel3d/slurm/ holds the recipe as shipped; bin/zelhost-slurm finds
# it there (and zelhost beside itself).
set(VX_SLURM_FILES ${PROJECT_SOURCE_DIR}/contrib/slurm/piece.sbatch ${PROJECT_SOURCE_DIR}/contrib/slurm/join.sbatch
                   ${PROJECT_SOURCE_DIR}/contrib/slurm/batch.sbatch
                   ${PROJECT_SOURCE_DIR}/contrib/slurm/zelhost-slurm)
install(PROGRAMS ${VX_SLURM_FILES} DESTINATION ${CMAKE_INSTALL_DATADIR}/${PROJECT_NAME}/slurm)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/contrib/slurm/zelhost-slurm DESTINATION ${CMAKE_INSTALL_BINDIR})
