// vrml_read WORLD STUB: reads a VRML97 world with Coin's reader and prints "ok" when it was read
// without a read error, else the errors. The world's external prototype is not fetched: the
// fetch call-back reads the stand-in STUB, which declares the prototype's interface.
#include <Inventor/SoDB.h>
#include <Inventor/SoInput.h>
#include <Inventor/VRMLnodes/SoVRML.h>
#include <Inventor/errors/SoReadError.h>
#include <Inventor/misc/SoProto.h>
#include <Inventor/nodes/SoSeparator.h>

#include <cstdio>
#include <string>

static std::string errors;
static const char *stub_path = nullptr;
static SoSeparator *stub_root = nullptr;

static void on_read_error(const SoError *error, void *) {
    errors += error->getDebugString().getString();
    errors += "\n";
}

static SoProto *fetch_stub(SoInput *in, const SbString *urls, const int count, void *) {
    if (count < 1)
        return nullptr;
    std::string url = urls[0].getString();
    std::size_t hash = url.find('#');
    std::string name = hash == std::string::npos ? "Vista" : url.substr(hash + 1);
    if (!in->pushFile(stub_path))
        return nullptr;
    stub_root = SoDB::readAll(in);
    if (!stub_root)
        return nullptr;
    stub_root->ref();
    return SoProto::findProto(SbName(name.c_str()));
}

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: vrml_read WORLD STUB\n");
        return 2;
    }
    stub_path = argv[2];
    SoDB::init();
    SoReadError::setHandlerCallback(on_read_error, nullptr);
    SoProto::setFetchExternProtoCallback(fetch_stub, nullptr);
    SoInput in;
    if (!in.openFile(argv[1])) {
        std::printf("cannot open %s\n", argv[1]);
        return 1;
    }
    SoSeparator *root = SoDB::readAll(&in);
    if (root)
        root->ref();
    if (!root || !errors.empty()) {
        std::printf("%s%s", root ? "" : "not read\n", errors.c_str());
        return 1;
    }
    std::printf("ok\n");
    root->unref();
    if (stub_root)
        stub_root->unref();
    return 0;
}
