#pragma once
// A small tmpfs of the test's own, mounted on a temporary folder, for a disk that really fills
// up: `Fill` leaves exactly so many bytes free. Needs root (CI runs the tests as root); Error()
// says why it could not be mounted, for QSKIP. Linux only.

#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>

#include <sys/mount.h>
#include <sys/statvfs.h>

namespace quillon::test {

class SmallTmpfs {
public:
    explicit SmallTmpfs(qint64 bytes)
    {
        const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0777";
        if (::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", 0, options.constData()) == 0)
            m_mounted = true;
        else
            m_error = QStringLiteral("cannot mount a tmpfs (%1); the test needs root").arg(QString::fromLocal8Bit(strerror(errno)));
    }
    ~SmallTmpfs()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
    }
    SmallTmpfs(const SmallTmpfs &) = delete;
    SmallTmpfs &operator=(const SmallTmpfs &) = delete;

    bool Valid() const { return m_mounted; }
    QString Error() const { return m_error; }
    QString Path() const { return m_dir.path(); }
    QString FilePath(const QString &name) const { return m_dir.filePath(name); }

    qint64 FreeBytes() const
    {
        struct statvfs s {};
        return ::statvfs(QFile::encodeName(m_dir.path()).constData(), &s) == 0 ? qint64(s.f_bavail) * qint64(s.f_frsize) : -1;
    }
    /// Grows or shrinks a ballast file until about `free` bytes (to a page) are left free.
    bool Fill(qint64 free)
    {
        QFile ballast(FilePath(QStringLiteral(".ballast")));
        if (!ballast.open(QIODevice::ReadWrite))
            return false;
        const qint64 change = FreeBytes() - free;
        if (change < 0)
            return ballast.resize(qMax<qint64>(0, ballast.size() + change));
        // tmpfs allocates on write, not on resize.
        ballast.seek(ballast.size());
        const QByteArray page(4096, 'b');
        for (qint64 written = 0; written < change; written += page.size())
            if (ballast.write(page.constData(), qMin<qint64>(page.size(), change - written)) <= 0)
                return false;
        return ballast.flush();
    }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    QString m_error;
};

} // namespace quillon::test
