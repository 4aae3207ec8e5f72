/*
 * Hands out the session's cost-bearer key table, taken from its store.
 */
#include "main/session/SessionTables.h"

#include "kt/SGBKTStore.h"
#include "main/session/ProgramSession.h"

namespace norvex {

Table& KeyTable(TProgramSession& session)
{
    return session.KT().Schluessel();
}

} // namespace norvex
