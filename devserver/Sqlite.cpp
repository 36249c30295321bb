/*
 * Wraps the SQLite C API in three scope-bound classes that report failures as SqliteError.
 * Statements and transactions keep a reference to their connection, so it has to outlive them. A
 * statement is prepared in its constructor, filled by the chainable bind calls, stepped, and read
 * column by column while a row is current. A transaction sends its SQL through the connection's
 * exec and ends in commit or in its destructor.
 */
#include "Sqlite.h"

namespace devserver {

SqliteConnection::SqliteConnection(const std::string &path)
{
    // NOMUTEX drops SQLite's own locking on this handle, so one connection must not be used by two
    // threads at the same time.
    const int rc = sqlite3_open_v2(path.c_str(), &m_db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails. The message belongs to that
        // handle, so it is copied before the close; the close happens here because a constructor
        // that throws gets no destructor call.
        const std::string message = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc);
        sqlite3_close(m_db);
        m_db = nullptr;
        throw SqliteError("cannot open database " + path + ": " + message, rc);
    }
    sqlite3_extended_result_codes(m_db, 1);
    // The HTTP threads and the manager thread each hold a connection to the same file; a writer waits
    // for the other instead of failing at once.
    sqlite3_busy_timeout(m_db, 5000);
}

SqliteConnection::~SqliteConnection()
{
    // SQLite refuses to close while a statement is not finalized, so statements must be destroyed
    // first.
    sqlite3_close(m_db);
}

void SqliteConnection::exec(const char *sql)
{
    char *error = nullptr;
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        const std::string message = error ? error : sqlite3_errstr(rc);
        sqlite3_free(error);
        throw SqliteError(message, rc);
    }
}

void SqliteConnection::fail(const char *what, int rc) const
{
    throw SqliteError(std::string(what) + ": " + sqlite3_errmsg(m_db), rc);
}

SqliteStatement::SqliteStatement(SqliteConnection &db, std::string_view sql) : m_db(db)
{
    const int rc =
        sqlite3_prepare_v2(db.handle(), sql.data(), static_cast<int>(sql.size()), &m_stmt, nullptr);
    if (rc != SQLITE_OK)
        db.fail("prepare", rc);
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(m_stmt);
}

SqliteStatement &SqliteStatement::bind(int index, std::string_view text)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's buffer may go away before step
    // runs.
    const int rc =
        sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK)
        m_db.fail("bind", rc);
    return *this;
}

SqliteStatement &SqliteStatement::bind(int index, std::int64_t value)
{
    const int rc = sqlite3_bind_int64(m_stmt, index, value);
    if (rc != SQLITE_OK)
        m_db.fail("bind", rc);
    return *this;
}

SqliteStatement &SqliteStatement::bind(int index, double value)
{
    const int rc = sqlite3_bind_double(m_stmt, index, value);
    if (rc != SQLITE_OK)
        m_db.fail("bind", rc);
    return *this;
}

SqliteStatement &SqliteStatement::bindBlob(int index, std::string_view bytes)
{
    const int rc =
        sqlite3_bind_blob(m_stmt, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK)
        m_db.fail("bind", rc);
    return *this;
}

bool SqliteStatement::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    m_db.fail("step", rc);
}

void SqliteStatement::run()
{
    while (step()) {
    }
}

void SqliteStatement::reset()
{
    // The result is ignored because it only repeats the error of the last step, which has already
    // thrown. A reset alone keeps the bound values; clearing them makes a parameter that is not
    // bound again NULL.
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

std::string SqliteStatement::text(int column) const
{
    // The pointer is fetched before the length: this call may convert the value to text, and the
    // byte count must be that of the converted form. NULL reads as an empty string.
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    if (!data)
        return {};
    return std::string(data, static_cast<size_t>(sqlite3_column_bytes(m_stmt, column)));
}

std::string SqliteStatement::blob(int column) const
{
    const auto *data = static_cast<const char *>(sqlite3_column_blob(m_stmt, column));
    if (!data)
        return {};
    return std::string(data, static_cast<size_t>(sqlite3_column_bytes(m_stmt, column)));
}

std::int64_t SqliteStatement::integer(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

double SqliteStatement::real(int column) const
{
    return sqlite3_column_double(m_stmt, column);
}

int SqliteStatement::columnCount() const
{
    return sqlite3_column_count(m_stmt);
}

std::string SqliteStatement::columnName(int column) const
{
    return sqlite3_column_name(m_stmt, column);
}

SqliteTransaction::SqliteTransaction(SqliteConnection &db) : m_db(db)
{
    m_db.exec("BEGIN IMMEDIATE");
}

SqliteTransaction::~SqliteTransaction()
{
    if (!m_done) {
        try {
            m_db.exec("ROLLBACK");
        } catch (const SqliteError &) {
            // The transaction is already gone (SQLite rolls back by itself on some errors).
        }
    }
}

void SqliteTransaction::commit()
{
    // If COMMIT throws, m_done stays false and the destructor still rolls back.
    m_db.exec("COMMIT");
    m_done = true;
}

} // namespace devserver
