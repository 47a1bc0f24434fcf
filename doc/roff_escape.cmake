# Text as a manual page shows it as written: backslashes and hyphens escaped, and a dot or an
# apostrophe at a line's start kept from being read as a request.
function(o3avk_roff_escape variable)
  set(text "${${variable}}")
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${variable} "${text}" PARENT_SCOPE)
endfunction()
