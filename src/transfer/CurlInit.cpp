/*
 * Runs libcurl's global initialisation once per process, on the first call.
 */
#include "transfer/CurlInit.h"

#include <curl/curl.h>

namespace norvex {

void initCurl()
{
    static const bool done = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        return true;
    }();
    (void)done;
}

} // namespace norvex
