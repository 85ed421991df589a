# cmake -DFILE=<built driver> -P check_driver_name_slot.cmake: fails unless the file holds the
# driver-name slot whole, found by its start marker: the start marker, 32 unset name bytes and
# the stop marker, 68 bytes in a row, exactly once.

file(READ ${FILE} bytes HEX)
string(HEX "#$TGASIONAMESTRT$#" start)
string(HEX "#$TGASIONAMESTOP$#" stop)
string(REPEAT "2d" 32 unsetName)
set(slot "${start}${unsetName}${stop}")

string(FIND "${bytes}" "${start}" first)
string(FIND "${bytes}" "${start}" last REVERSE)
if(first EQUAL -1)
    message(FATAL_ERROR "${FILE}: no driver-name slot")
endif()
if(NOT first EQUAL last)
    message(FATAL_ERROR "${FILE}: more than one driver-name start marker")
endif()
# Hex digits come in pairs: a match at an odd offset is no byte boundary.
math(EXPR parity "${first} % 2")
string(SUBSTRING "${bytes}" ${first} 136 found)
if(NOT parity EQUAL 0 OR NOT found STREQUAL slot)
    message(FATAL_ERROR "${FILE}: the driver-name slot is not whole: ${found}")
endif()
