/*
 * Turns the program's database setting into a DatabaseSetting: a file path, a parsed libpq
 * connection string, or an Invalid value carrying every problem found. read() chooses the source:
 * the environment variable first, then the configuration file, then the default file. It checks
 * the configuration file line by line, passing each database value to server(), which parses it
 * with PQconninfoParse and refuses secrets. configured() keeps the result of one read() in a
 * function-local static until reload() empties it. address() and unprotectedNetwork() only inspect
 * a setting already made.
 */
#include "DatabaseSetting.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <optional>

#include <libpq-fe.h>

#include "AssessmentStore.h"
#include "common/Folders.h"

namespace {

// The keys libpq reads as secrets.
bool isSecret(const QString &key)
{
    return key == QLatin1String("password") || key == QLatin1String("sslpassword");
}

std::optional<DatabaseSetting> &cachedSetting()
{
    static std::optional<DatabaseSetting> setting;
    return setting;
}

} // namespace

DatabaseSetting DatabaseSetting::file(const QString &path)
{
    DatabaseSetting setting;
    setting.m_kind = File;
    setting.m_path = path;
    return setting;
}

DatabaseSetting DatabaseSetting::server(const QString &connection, const QString &source)
{
    DatabaseSetting setting;
    setting.m_kind = Invalid;
    const QString prefix = source.isEmpty() ? QString() : source + QStringLiteral(": ");
    if (connection.trimmed().isEmpty()) {
        setting.m_problem = prefix + QStringLiteral("no connection string is given");
        return setting;
    }
    char *error = nullptr;
    // PQconninfoParse returns one entry for every keyword libpq knows, in libpq's order, with val
    // null for those the string does not give; those entries are skipped, so only given parameters
    // are kept.
    PQconninfoOption *options = PQconninfoParse(connection.toUtf8().constData(), &error);
    if (!options) {
        QString text = error ? QString::fromUtf8(error).trimmed() : QStringLiteral("out of memory");
        PQfreemem(error);
        // libpq quotes what it could not read, which may be part of a
        // password: such a text is not shown.
        if (connection.contains(QLatin1String("password"), Qt::CaseInsensitive)
            || connection.contains(u'@'))
            text = QStringLiteral("the connection string cannot be read");
        setting.m_problem = prefix + text;
        return setting;
    }
    // Every option is checked before the setting is judged, so the problem text lists each bad
    // parameter, not only the first.
    QStringList problems;
    for (PQconninfoOption *option = options; option->keyword; ++option) {
        if (!option->val)
            continue;
        const QString key = QString::fromUtf8(option->keyword);
        const QString value = QString::fromUtf8(option->val);
        if (isSecret(key)) {
            problems << prefix
                            + QStringLiteral("a %1 may not be given in the setting; keep it in the password file "
                                             "(~/.pgpass) or use peer or certificate authentication")
                                  .arg(key);
            continue;
        }
        // Qt hands the parameters to libpq as one text in which it reads ";"
        // as a separator.
        if (value.contains(u';')) {
            problems << prefix + QStringLiteral("the value of %1 holds a \";\", which cannot be passed on").arg(key);
            continue;
        }
        setting.m_parameters.append({key, value});
    }
    PQconninfoFree(options);
    if (!problems.isEmpty()) {
        // Any problem clears the parameters already kept, so an Invalid setting carries none, and
        // a Server setting never holds a password key.
        setting.m_parameters.clear();
        setting.m_problem = problems.join(u'\n');
        return setting;
    }
    setting.m_kind = Server;
    return setting;
}

DatabaseSetting DatabaseSetting::read(const QString &folder, const QString &variable)
{
    const QString confName = QString::fromLatin1(FileName);
    return read(folder.isEmpty() ? confName : QDir(folder).filePath(confName), folder, variable);
}

DatabaseSetting DatabaseSetting::read(const QString &configurationFile, const QString &folder,
                                      const QString &variable)
{
    // A non-empty variable decides alone: the file is not read, and problems are named after the
    // variable.
    if (!variable.isEmpty())
        return server(variable, QString::fromLatin1(Variable));

    const QString confName = QString::fromLatin1(FileName);
    const QString &confPath = configurationFile;
    const QString database = QString::fromLatin1(AssessmentStore::DefaultFile);
    QFile conf(confPath);
    if (!conf.exists())
        return file(folder.isEmpty() ? database : QDir(folder).filePath(database));
    DatabaseSetting setting;
    setting.m_kind = Invalid;
    if (!conf.open(QIODevice::ReadOnly)) {
        setting.m_problem = QStringLiteral("%1 cannot be read: %2").arg(confName, conf.errorString());
        return setting;
    }
    // Lines are split on newline only; trimmed() also drops a carriage return, so a file with
    // Windows line ends reads the same.
    const QList<QByteArray> lines = conf.readAll().split('\n');
    QStringList problems;
    std::optional<QString> connection;
    int connectionLine = 0;
    for (int i = 0; i < lines.size(); ++i) {
        const int number = i + 1;
        const QString line = QString::fromUtf8(lines.at(i)).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const QString where = QStringLiteral("%1, line %2").arg(confName).arg(number);
        // The first = splits key from value and later ones stay in the value: "database = host=a
        // dbname=b" gives the key database and the value host=a dbname=b.
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0) {
            problems << where + QStringLiteral(": not a setting (a setting reads: database = <connection string>)");
            continue;
        }
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (key.isEmpty()) {
            problems << where + QStringLiteral(": a setting without a name");
            continue;
        }
        if (key != QLatin1String("database")) {
            // The name alone: a mistyped key may still carry a secret.
            problems << where + QStringLiteral(": unknown setting \"%1\" (the only setting is \"database\")").arg(key);
            continue;
        }
        // A repeated database line is reported with the first one's line and its value is not
        // parsed; the first value counts even when server() refused it.
        if (connection) {
            problems << where + QStringLiteral(": \"database\" is given again (first on line %1)").arg(connectionLine);
            continue;
        }
        connection = value;
        connectionLine = number;
        const DatabaseSetting named = server(value, where);
        if (named.kind() == Invalid)
            problems << named.problem();
        else
            setting.m_parameters = named.m_parameters;
    }
    // A problem on any line makes the whole setting Invalid, even when the database line itself
    // was good.
    if (!problems.isEmpty()) {
        setting.m_parameters.clear();
        setting.m_problem = problems.join(u'\n');
        return setting;
    }
    if (!connection) // comments only: the embedded file
        return file(folder.isEmpty() ? database : QDir(folder).filePath(database));
    setting.m_kind = Server;
    return setting;
}

const DatabaseSetting &DatabaseSetting::configured()
{
    std::optional<DatabaseSetting> &setting = cachedSetting();
    // The empty folder makes the default file the relative name DGBH.skn; an unset variable reads
    // as empty text, so the configuration file decides then.
    if (!setting)
        setting = read(Folders::configuration(), QString(), qEnvironmentVariable(Variable));
    return *setting;
}

void DatabaseSetting::reload()
{
    cachedSetting().reset();
}

QString DatabaseSetting::address() const
{
    if (m_kind == File)
        return QDir::cleanPath(QDir::current().absoluteFilePath(m_path));
    // Where first, then who, then the rest as libpq lists them.
    static const QStringList first{QStringLiteral("host"), QStringLiteral("hostaddr"), QStringLiteral("port"),
                                   QStringLiteral("dbname"), QStringLiteral("user"), QStringLiteral("service")};
    QList<QPair<QString, QString>> ordered = m_parameters;
    // stable_sort keeps libpq's order among keys of one rank, and a key not in first ranks after
    // all of them: a setting with sslmode, user and host is shown as host, then user, then
    // sslmode.
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto &a, const auto &b) {
        const qsizetype x = first.indexOf(a.first), y = first.indexOf(b.first);
        return (x < 0 ? first.size() : x) < (y < 0 ? first.size() : y);
    });
    QStringList pairs;
    for (const auto &[key, value] : std::as_const(ordered)) {
        QString shown = value;
        // A value that is empty or holds a space, quote or backslash is quoted as libpq reads it.
        // Backslashes are doubled before quotes are escaped, so the backslash added before a quote
        // is not doubled again: it's is shown as 'it\'s'.
        if (shown.isEmpty() || shown.contains(u' ') || shown.contains(u'\'') || shown.contains(u'\\')) {
            shown.replace(u'\\', QStringLiteral("\\\\"));
            shown.replace(u'\'', QStringLiteral("\\'"));
            shown = u'\'' + shown + u'\'';
        }
        pairs << key + u'=' + shown;
    }
    return pairs.join(u' ');
}

bool DatabaseSetting::unprotectedNetwork() const
{
    if (m_kind != Server)
        return false;
    auto parameter = [&](const char *key, const char *variable) {
        // A key given in the setting wins even with an empty value; only a missing key falls back
        // to libpq's environment variable.
        for (const auto &[name, value] : m_parameters)
            if (name == QLatin1String(key))
                return value;
        return qEnvironmentVariable(variable);
    };
    // libpq's rules: a host that begins with a slash (or @, Linux's abstract
    // sockets) is a socket folder; hostaddr is always TCP; several hosts are
    // separated by commas.
    bool network = !parameter("hostaddr", "PGHOSTADDR").isEmpty();
    // Without host or hostaddr the split gives one empty name, which is not network, so the
    // default socket connection returns false; host=/var/run/postgresql,db.clinic.lan is network
    // through its second host.
    for (const QString &host : parameter("host", "PGHOST").split(u',')) {
        const QString name = host.trimmed();
        network = network || (!name.isEmpty() && !name.startsWith(u'/') && !name.startsWith(u'@'));
    }
    if (!network)
        return false;
    static const QStringList unprotected{QString(), QStringLiteral("disable"), QStringLiteral("allow"),
                                         QStringLiteral("prefer")};
    // An unset sslmode matches the empty entry, while require, verify-ca and verify-full are not
    // listed and give false.
    return unprotected.contains(parameter("sslmode", "PGSSLMODE").trimmed());
}
