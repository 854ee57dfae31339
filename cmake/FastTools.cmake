# The build tools' fast form: the assemblers and the linker are compiled at -O3 and linked with link-time
# optimisation (a source line passes through many small functions of the kernel, the target and the common
# layer, and inlining across them takes about a quarter off a large assembly).
#
# The tools link copies of their libraries of their own, `<library>_lto`, built from the same sources for
# link-time optimisation only. The libraries themselves stay ordinary machine code, so every other program,
# library and test links them as usual: no other link ever meets a link-time object, whatever the
# configuration, the linker or its plug-ins (a link that met them had to say -fno-lto, and the system
# linker, which loads the compiler's plug-in by itself, still took such archives in twice).

# -O3 keeps the libraries' and the tools' code apart from the configuration's level.
set(TOOLSET_FAST_OPTIONS -O3)

# toolset_fast_libraries(<library>...): the `_lto` copy of each library, with the same sources, include
# folders, definitions and options, linked to the copies of the others where it links one of them.
function(toolset_fast_libraries)
  set(libraries ${ARGN})
  set_property(GLOBAL PROPERTY TOOLSET_FAST_LIBRARIES ${libraries})
  foreach(lib IN LISTS libraries)
    get_target_property(folder ${lib} SOURCE_DIR)
    get_target_property(sources ${lib} SOURCES)
    list(TRANSFORM sources PREPEND "${folder}/" REGEX "^[^/$]")
    add_library(${lib}_lto STATIC EXCLUDE_FROM_ALL ${sources})
    foreach(property INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS INTERFACE_INCLUDE_DIRECTORIES
                     INTERFACE_COMPILE_DEFINITIONS INTERFACE_LINK_OPTIONS INTERFACE_LINK_DEPENDS
                     CXX_VISIBILITY_PRESET VISIBILITY_INLINES_HIDDEN)
      get_target_property(value ${lib} ${property})
      if(value)
        set_property(TARGET ${lib}_lto PROPERTY ${property} "${value}")
      endif()
    endforeach()
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(value ${lib} ${property})
      if(value)
        toolset_fast_names(value ${value})
        set_property(TARGET ${lib}_lto PROPERTY ${property} "${value}")
      endif()
    endforeach()
    get_target_property(dependencies ${lib} MANUALLY_ADDED_DEPENDENCIES)
    if(dependencies)
      add_dependencies(${lib}_lto ${dependencies})
    endif()
    target_compile_options(${lib}_lto PRIVATE ${TOOLSET_FAST_OPTIONS})
    set_target_properties(${lib}_lto PROPERTIES INTERPROCEDURAL_OPTIMIZATION ON)
  endforeach()
endfunction()

# toolset_link_fast(<program>...): compiles the program at -O3 and links it, with link-time optimisation,
# to the `_lto` copies in place of the libraries they copy.
function(toolset_link_fast)
  foreach(program IN LISTS ARGN)
    get_target_property(value ${program} LINK_LIBRARIES)
    toolset_fast_names(value ${value})
    set_property(TARGET ${program} PROPERTY LINK_LIBRARIES "${value}")
    target_compile_options(${program} PRIVATE ${TOOLSET_FAST_OPTIONS})
    target_link_options(${program} PRIVATE ${TOOLSET_FAST_OPTIONS})
    set_target_properties(${program} PROPERTIES INTERPROCEDURAL_OPTIMIZATION ON)
  endforeach()
endfunction()

# A list of link items with every copied library (also inside $<LINK_ONLY:...>) named by its copy.
function(toolset_fast_names out)
  get_property(libraries GLOBAL PROPERTY TOOLSET_FAST_LIBRARIES)
  set(names "")
  foreach(item IN LISTS ARGN)
    foreach(lib IN LISTS libraries)
      if(item STREQUAL lib)
        set(item ${lib}_lto)
      elseif(item STREQUAL "$<LINK_ONLY:${lib}>")
        set(item "$<LINK_ONLY:${lib}_lto>")
      endif()
    endforeach()
    list(APPEND names "${item}")
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()
