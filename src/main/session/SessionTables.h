#pragma once

namespace norvex {

class Table;
class TProgramSession;

// The tables of a started session that windows show, handed out without
// the stores that own them.

// The cost-bearer key table ("KT_KEY.XML"; the state selection of the
// settings reads its rows "KT804").
Table& KeyTable(TProgramSession& session);

} // namespace norvex
