#include "database/FirebirdLibrary.h"

#include "platform/QVError.h"

#include <QFileInfo>
#include <QHash>
#include <dlfcn.h>

namespace {

const char SystemClientLibrary[] = "libfbclient.so.2";
const char TomMathLibrary[] = "libtommath.so.1";

void *OpenLibrary(const QString &APath) {
    void *handle = dlopen(QFile::encodeName(APath).constData(), RTLD_NOW | RTLD_GLOBAL);
    if (!handle)
        throw EDatabaseError(
            QStringLiteral("Não foi possível carregar a biblioteca cliente do Firebird \"%1\": %2")
                .arg(APath, QString::fromLocal8Bit(dlerror())));
    return handle;
}

// A client library installed in the work folder brings its big-number library along; it is
// loaded first so that the client finds it there rather than on the system. Only an absolute
// path names that copy: a bare name would be looked up in the current folder, where anyone who
// starts the updater from a folder of theirs could put a library it would then run. The
// system's client goes by its bare name to the dynamic linker, whose search never includes the
// current folder.
QString ClientLibraryPath(const QString &AVendorLib) {
    const QFileInfo vendorLib(AVendorLib);
    if (vendorLib.isRelative() || !vendorLib.isFile())
        return QString::fromLatin1(SystemClientLibrary);
    const QString tomMath = vendorLib.absolutePath() + u'/' + QLatin1String(TomMathLibrary);
    if (QFileInfo(tomMath).isFile())
        OpenLibrary(tomMath);
    return vendorLib.absoluteFilePath();
}

} // namespace

Firebird::IMaster *LoadFirebirdMaster(const QString &AVendorLib) {
    using TGetMaster = Firebird::IMaster *(*)();
    static QHash<QString, TGetMaster> loaded;

    const QString path = ClientLibraryPath(AVendorLib);
    TGetMaster getMaster = loaded.value(path);
    if (!getMaster) {
        void *handle = OpenLibrary(path);
        getMaster = reinterpret_cast<TGetMaster>(dlsym(handle, "fb_get_master_interface"));
        if (!getMaster)
            throw EDatabaseError(
                QStringLiteral("A biblioteca \"%1\" não é uma biblioteca cliente do Firebird 3 ou "
                               "mais nova: falta a função fb_get_master_interface.")
                    .arg(path));
        loaded.insert(path, getMaster);
    }
    return getMaster();
}
