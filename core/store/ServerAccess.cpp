#include "ServerAccess.h"

namespace {

const char *const EntryTimeSetting = "noravel.keep_entry_times";

// What the role may do on each table, by what the table is: the history is
// only added to; the tables whose rows the windows make and delete (the
// subjects' two, with their key) are written freely but for the key; the
// question texts and the settings row, whose rows only the owner makes, are
// only changed. Every role first loses what it had, so that a run after an
// administrator's wider grant leaves exactly these.
QStringList grants(const Schema::Definition &definition, const QString &role)
{
    QStringList statements;
    for (const Schema::Table &table : definition.tables) {
        const QString name = Schema::quoted(table.name);
        QStringList fields;
        for (const QString &field : table.fields)
            fields << Schema::quoted(field);
        const QString columns = fields.join(QStringLiteral(", "));
        statements << QStringLiteral("REVOKE ALL ON %1 FROM %2").arg(name, role)
                   << QStringLiteral("GRANT SELECT ON %1 TO %2").arg(name, role);
        if (!table.viewable)
            statements << QStringLiteral("GRANT INSERT (%1) ON %2 TO %3").arg(columns, name, role);
        else if (table.hasId)
            statements << QStringLiteral("GRANT INSERT (%1), UPDATE (%1), DELETE ON %2 TO %3").arg(columns, name, role);
        else
            statements << QStringLiteral("GRANT UPDATE (%1) ON %2 TO %3").arg(columns, name, role);
    }
    return statements;
}

// The version and the kept counts: read only.
QStringList readOnly(const QString &table, const QString &role)
{
    return {QStringLiteral("REVOKE ALL ON %1 FROM %2").arg(table, role),
            QStringLiteral("GRANT SELECT ON %1 TO %2").arg(table, role)};
}

QString literal(const QString &text)
{
    QString inner = text;
    inner.replace(u'\'', QStringLiteral("''"));
    return u'\'' + inner + u'\'';
}

} // namespace

namespace ServerAccess {

QString workstationRole()
{
    return QStringLiteral("noravel_workstation");
}

QString keepEntryTimes(bool keep)
{
    return QStringLiteral("SELECT set_config('%1', '%2', true)")
        .arg(QLatin1String(EntryTimeSetting), keep ? QStringLiteral("on") : QStringLiteral("off"));
}

QStringList ownerStatements(const Schema::Definition &definition)
{
    QStringList statements;
    // The history's entries take the server's time, unless the owner copies
    // entries in with their own.
    statements << QStringLiteral(
                      "CREATE OR REPLACE FUNCTION noravel_entry_time() RETURNS trigger LANGUAGE plpgsql "
                      "SET search_path = pg_catalog, pg_temp AS $body$\n"
                      "BEGIN\n"
                      "  IF current_setting('%1', true) IS DISTINCT FROM 'on'\n"
                      "     OR NOT pg_has_role(current_user, (SELECT relowner FROM pg_class WHERE oid = TG_RELID), "
                      "'USAGE') THEN\n"
                      "    NEW.\"Time\" := to_char(statement_timestamp() AT TIME ZONE 'UTC', "
                      "'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"');\n"
                      "  END IF;\n"
                      "  RETURN NEW;\n"
                      "END\n"
                      "$body$")
                      .arg(QLatin1String(EntryTimeSetting))
               << QStringLiteral("REVOKE ALL ON FUNCTION noravel_entry_time() FROM PUBLIC")
               << QStringLiteral("DROP TRIGGER IF EXISTS \"History_time\" ON \"History\"")
               << QStringLiteral("CREATE TRIGGER \"History_time\" BEFORE INSERT ON \"History\" FOR EACH ROW EXECUTE "
                                 "FUNCTION noravel_entry_time()");

    // The workstations' rights, where their role exists; the counts' where
    // the database keeps them (a database upgraded gets them at its first
    // opening, which runs this again).
    const QString role = workstationRole();
    QString block = QStringLiteral("DO $do$\nBEGIN\n"
                                   "  IF to_regprocedure('noravel_count_rows()') IS NOT NULL THEN\n"
                                   "    REVOKE ALL ON FUNCTION noravel_count_rows() FROM PUBLIC;\n"
                                   "  END IF;\n"
                                   "  IF EXISTS (SELECT FROM pg_catalog.pg_roles WHERE rolname = %1) THEN\n")
                        .arg(literal(role));
    block += QStringLiteral("    EXECUTE format('GRANT USAGE ON SCHEMA %I TO %I', current_schema(), %1);\n").arg(literal(role));
    for (const QString &statement : grants(definition, role) + readOnly(QStringLiteral("noravel_schema"), role))
        block += QStringLiteral("    EXECUTE %1;\n").arg(literal(statement));
    block += QStringLiteral("    IF to_regclass('noravel_rows') IS NOT NULL THEN\n");
    for (const QString &statement : readOnly(QStringLiteral("noravel_rows"), role))
        block += QStringLiteral("      EXECUTE %1;\n").arg(literal(statement));
    block += QStringLiteral("    END IF;\n  END IF;\nEND\n$do$");
    statements << block;
    return statements;
}

QStringList administratorStatements(const Schema::Definition &definition, const QString &schema)
{
    const QString role = workstationRole();
    return QStringList{QStringLiteral("CREATE ROLE %1 LOGIN").arg(role),
                       QStringLiteral("GRANT USAGE ON SCHEMA %1 TO %2").arg(Schema::quoted(schema), role)}
           + grants(definition, role) + readOnly(QStringLiteral("noravel_schema"), role) + readOnly(QStringLiteral("noravel_rows"), role);
}

} // namespace ServerAccess
