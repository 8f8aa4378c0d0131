# Reads the list of exported functions ("ordinal name" lines; '#' starts a
# comment line) into two lists: the names and the ordinals, in file order.
function(hovra_read_exports file names_var ordinals_var)
  file(STRINGS ${file} lines REGEX "^[0-9]+ +[A-Za-z_][A-Za-z0-9_]*$")
  set(names "")
  set(ordinals "")
  foreach(line IN LISTS lines)
    string(REGEX MATCH "^([0-9]+) +(.*)$" _ "${line}")
    list(APPEND ordinals "${CMAKE_MATCH_1}")
    list(APPEND names "${CMAKE_MATCH_2}")
  endforeach()
  set(${names_var} "${names}" PARENT_SCOPE)
  set(${ordinals_var} "${ordinals}" PARENT_SCOPE)
endfunction()
