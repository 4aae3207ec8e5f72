#pragma once

namespace norvex {

// Initialises libcurl once per process, before the first handle (the mailer
// and the FTP client both call it); later calls do nothing.
void initCurl();

} // namespace norvex
