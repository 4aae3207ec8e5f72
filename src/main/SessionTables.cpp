/*
 * Returns the session's Schluessel table, reached through session.KT().
 */
#include "main/SessionTables.h"

#include "kt/SGBKTStore.h"
#include "main/ProgramSession.h"

namespace norvex {

Table& KeyTable(TProgramSession& session)
{
    return session.KT().Schluessel();
}

} // namespace norvex
