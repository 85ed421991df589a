// GUIDs defined with DEFINE_GUID are always weak definitions here; nothing more to do.
#pragma once

#define INITGUID
