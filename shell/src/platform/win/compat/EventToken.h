#pragma once
// WebView2.h names the header as Windows spells it; mingw-w64 ships it in lower case.
#include <eventtoken.h>
