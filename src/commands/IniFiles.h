// "Get INI File Settings": one value of an INI file, read whole however long.
#pragma once

namespace qv {

struct StatementContext;

void GetIniFileSettingsStatement(StatementContext& c);

}  // namespace qv
