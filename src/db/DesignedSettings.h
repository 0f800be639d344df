// The connection and query as the main window defines them before any database is chosen.
#pragma once

class TSQLConnection;
class TSQLQuery;

void ApplyDesignedSettings(TSQLConnection& connection);
void ApplyDesignedSettings(TSQLQuery& query);
