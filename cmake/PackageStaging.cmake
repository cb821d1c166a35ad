# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) on its staging folder, after the
# install and before the package is made of it:
# - from the program, already stripped of its symbols, the compiler's
#   identification (.comment) and notes (.note) go too, as Debian strips;
# - with SOURCE_DATE_EPOCH set (as to the last commit's time), every file
#   and folder gets that time, so the archive holds no time of the build.
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
file(GLOB_RECURSE staged LIST_DIRECTORIES true "${root}/*")

if(CPACK_LINECHAIN_ELF)
  foreach(path IN LISTS staged)
    if(path MATCHES "/linechain$" AND NOT IS_DIRECTORY "${path}")
      execute_process(COMMAND ${CPACK_LINECHAIN_STRIP} --remove-section=.comment
        --remove-section=.note "${path}" RESULT_VARIABLE failed)
      if(failed)
        message(FATAL_ERROR "${CPACK_LINECHAIN_STRIP} failed on ${path}")
      endif()
    endif()
  endforeach()
endif()

if(DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND touch -h -d "@$ENV{SOURCE_DATE_EPOCH}" "${root}" ${staged}
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "touch -d @$ENV{SOURCE_DATE_EPOCH} failed in ${root}")
  endif()
endif()
