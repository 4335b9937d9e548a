// The player's string table (texts.cpp) against its translation files: every
// text of the table has exactly one finished, non-empty translation in each
// file, under its own number, and no file keeps a text the table no longer has.
// Usage: reelview_texts_check texts.cpp file.ts...
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QString>
#include <QTextStream>
#include <QXmlStreamReader>
#include <cstdio>

namespace {

using Key = QPair<QString, QString>;  // source text, number

QString Unescape(const QString &literal) {
    QString out;
    for (qsizetype i = 0; i < literal.size(); ++i) {
        if (literal[i] == u'\\' && i + 1 < literal.size()) {
            const QChar next = literal[++i];
            out += next == u'n' ? QChar(u'\n') : next == u't' ? QChar(u'\t') : next;
        } else {
            out += literal[i];
        }
    }
    return out;
}

bool ReadTable(const QString &path, QList<Key> *keys) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QString text = QString::fromUtf8(file.readAll());
    static const QRegularExpression entry(
        QStringLiteral(R"re(QT_TRANSLATE_NOOP3\(\s*"Reelview"\s*,\s*"((?:[^"\\]|\\.)*)"\s*,\s*"([^"]*)"\s*\))re"));
    for (auto it = entry.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        keys->append({Unescape(match.captured(1)), match.captured(2)});
    }
    return true;
}

struct Message {
    QString translation;
    QString type;
    int count = 0;
};

bool ReadTs(const QString &path, QMap<Key, Message> *messages, QStringList *errors) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    QXmlStreamReader xml(&file);
    QString context, source, comment, translation, type;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const auto name = xml.name();
            if (name == u"name") context = xml.readElementText();
            if (name == u"message") source = comment = translation = type = QString();
            if (name == u"source") source = xml.readElementText();
            if (name == u"comment") comment = xml.readElementText();
            if (name == u"translation") {
                type = xml.attributes().value(QStringLiteral("type")).toString();
                translation = xml.readElementText();
            }
        } else if (xml.isEndElement() && xml.name() == u"message") {
            if (context != u"Reelview") {
                *errors << QStringLiteral("%1: a text outside the Reelview context: %2").arg(path, source);
                continue;
            }
            Message &m = (*messages)[{source, comment}];
            m.translation = translation;
            m.type = type;
            ++m.count;
        }
    }
    if (xml.hasError()) *errors << QStringLiteral("%1: %2").arg(path, xml.errorString());
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s texts.cpp file.ts...\n", argv[0]);
        return 2;
    }
    QList<Key> keys;
    if (!ReadTable(QString::fromLocal8Bit(argv[1]), &keys) || keys.isEmpty()) {
        std::fprintf(stderr, "%s: no string table\n", argv[1]);
        return 1;
    }
    QStringList errors;
    QMap<Key, int> seen;
    for (const Key &k : keys)
        if (++seen[k] == 2) errors << QStringLiteral("texts.cpp holds \"%1\" (%2) twice").arg(k.first, k.second);
    for (int i = 2; i < argc; ++i) {
        const QString path = QString::fromLocal8Bit(argv[i]);
        QMap<Key, Message> messages;
        if (!ReadTs(path, &messages, &errors)) {
            errors << QStringLiteral("%1: cannot be read").arg(path);
            continue;
        }
        for (const Key &k : keys) {
            const auto it = messages.constFind(k);
            const QString what = QStringLiteral("%1: \"%2\" (%3)").arg(path, k.first, k.second);
            if (it == messages.constEnd())
                errors << what + QStringLiteral(" has no translation");
            else if (it->count > 1)
                errors << what + QStringLiteral(" is translated %1 times").arg(it->count);
            else if (it->translation.trimmed().isEmpty() || !it->type.isEmpty())
                errors << what + QStringLiteral(" is not translated (%1)").arg(it->type.isEmpty() ? "empty" : it->type);
        }
        for (auto it = messages.constBegin(); it != messages.constEnd(); ++it)
            if (!seen.contains(it.key()))
                errors
                    << QStringLiteral("%1: \"%2\" (%3) is not in texts.cpp").arg(path, it.key().first, it.key().second);
    }
    QTextStream err(stderr);
    for (const QString &e : errors) err << e << '\n';
    if (errors.isEmpty())
        std::printf("%lld texts, each translated in %d files\n", static_cast<long long>(keys.size()), argc - 2);
    return errors.isEmpty() ? 0 : 1;
}
