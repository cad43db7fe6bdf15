# Writes the package's changelog, gzip-compressed as Debian keeps it, for the
# version being packed: noravel_write_changelog(FILE VERSION DATE MAINTAINER)
# with DATE as YYYY-MM-DD.
function(noravel_write_changelog file version date maintainer)
  execute_process(COMMAND date -u -R -d "${date} 00:00:00"
                  OUTPUT_VARIABLE stamp OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE failed)
  if(failed OR stamp STREQUAL "")
    message(FATAL_ERROR "The release date '${date}' is not a date (YYYY-MM-DD)")
  endif()
  string(CONCAT text
    "noravel (${version}) stable; urgency=medium\n"
    "\n"
    "  * Noravel ${version}.\n"
    "\n"
    " -- ${maintainer}  ${stamp}\n")
  file(WRITE ${file} "${text}")
  execute_process(COMMAND gzip -9nf ${file} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip could not compress ${file}")
  endif()
endfunction()
