#include "script/StatementRun.h"

#include <memory>

#include "classlib/Termination.h"
#include "db/DatabaseError.h"
#include "db/DatabaseTexts.h"
#include "db/SQLConnection.h"
#include "db/SQLQuery.h"
#include "work/Wait.h"

StatementRun::StatementRun(TSQLQuery& query, TStringList lines) {
  work::Job job = [work = query.Work(), lines = std::move(lines)](work::Progress& progress) {
    progress.stage.store(work::Progress::Stage::Between);
    const int count = lines.Count();
    for (int i = 0; i < count; ++i) {
      // Asked to end: what has run stays committed, nothing further starts.
      if (TerminationRequested()) return;
      db::Statement& statement = *work.statement;
      statement.CloseCursor();
      statement.text = lines.Line(i);
      if (!work.attachment) throw EDatabaseError(AnsiString(db_texts::kNoConnection));
      // Executing connects first when the connection is closed; doing it apart tells a connect, which
      // nothing can interrupt, from a statement, which the server can cancel.
      if (!work.attachment->Connected()) {
        work.attachment->Connect(*work.settings, progress);
        if (TerminationRequested()) return;
      }
      progress.stage.store(work::Progress::Stage::Executing);
      statement.Execute(*work.attachment, *work.settings, work.paramCheck, progress, work.beforeCommit);
      progress.stage.store(work::Progress::Stage::Between);
      progress.completed.store(i + 1);
    }
  };
  if (TSQLConnection* connection = query.SQLConnection()) {
    ticket_ = connection->Hand(std::move(job));
  } else {
    // The first line fails before anything reaches a client: the run ends here, on this thread.
    auto piece = std::make_shared<work::Piece>();
    piece->job = std::move(job);
    piece->Run();
    ticket_ = work::Ticket(std::move(piece));
  }
}

StatementRun::~StatementRun() {
  if (ticket_.piece()) Join();
}

void StatementRun::Join() { work::Wait(ticket_, nullptr, {}, work::Events::None); }
