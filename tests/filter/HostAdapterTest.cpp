// The host adapter interface as the rest of the program sees it, and the
// live filter's use of the adapter it is made with.
#include "filter/ColorServicesConvert.h"
#include "filter/GeneralFilter.h"
#include "filter/IHostAdapter.h"
#include "params/ParameterKeys.h"
#include "RecordingHostAdapter.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaMethod>

#include <gtest/gtest.h>

namespace {

// Collects the signatures in index order, which is the order the tests compare. Starting at
// methodOffset leaves out what is inherited from QObject.
QStringList methodSignatures(const QMetaObject &meta, QMetaMethod::MethodType type)
{
    QStringList list;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        if (method.methodType() == type)
            list << QString::fromLatin1(method.methodSignature());
    }
    return list;
}

} // namespace

// Connections by name, casts by name and the order of the signals and slots
// are what the application object and the windows rely on.
TEST(IHostAdapter, MetaObjectNamesSignalsAndSlots)
{
    const QMetaObject &meta = IHostAdapter::staticMetaObject;
    EXPECT_STREQ(meta.className(), "IHostAdapter");
    EXPECT_EQ(methodSignatures(meta, QMetaMethod::Signal),
              QStringList({"exitApplication()", "RenderFiles(QList<int>)", "showUI()", "hideUI()",
                           "ImagePyramidDone()", "currentImageChanged(int)",
                           "FilesAdded(QList<int>)", "FilesRemoved(QList<int>)"}));
    EXPECT_EQ(methodSignatures(meta, QMetaMethod::Slot),
              QStringList({"onOK()", "onCancel()", "onFinishedRendering(int,int)"}));
    // The slots follow the signals.
    EXPECT_EQ(meta.indexOfSlot("onOK()"), meta.methodOffset() + 8);
    for (const char *slot : {"onOK()", "onCancel()", "onFinishedRendering(int,int)"})
        EXPECT_EQ(meta.method(meta.indexOfSlot(slot)).access(), QMetaMethod::Public) << slot;

    RecordingHostAdapter adapter;
    // The cast by name has to return the address of the object itself, although the adapter is of
    // a derived class.
    EXPECT_EQ(adapter.qt_metacast("IHostAdapter"), static_cast<void *>(&adapter));
    EXPECT_EQ(adapter.parent(), nullptr);
}

// Image id lists reach a receiver through a queued connection as well.
TEST(IHostAdapter, IdListsTravelThroughQueuedConnections)
{
    // QCoreApplication keeps referring to argc and argv, so both must stay alive as long as app
    // does.
    int argc = 1;
    char name[] = "test";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    RecordingHostAdapter adapter;
    QList<int> rendered;
    QList<int> added;
    QObject receiver;
    // A queued call copies its arguments into an event, which needs a metatype for QList<int>. The
    // lambda runs later, so the lists it captures by reference have to outlive the event
    // processing below.
    QObject::connect(&adapter, &IHostAdapter::RenderFiles, &receiver,
                     [&](QList<int> ids) { rendered = ids; }, Qt::QueuedConnection);
    QObject::connect(&adapter, &IHostAdapter::FilesAdded, &receiver,
                     [&](QList<int> ids) { added = ids; }, Qt::QueuedConnection);
    emit adapter.RenderFiles({3, 1, 2});
    emit adapter.FilesAdded({7});
    // Nothing may have arrived yet; a list filled at this point would mean a direct call instead
    // of a queued one.
    EXPECT_TRUE(rendered.isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(rendered, QList<int>({3, 1, 2}));
    EXPECT_EQ(added, QList<int>({7}));
    // Types that are not built into Qt get ids from QMetaType::User upwards, so a smaller id would
    // mean that the list type is not registered.
    EXPECT_GE(QMetaType::type("QList<int>"), int(QMetaType::User));
}

class LiveFilterHostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        object = GeneralFilter::create(&host, 0);
        ASSERT_TRUE(object);
    }
    void TearDown() override { GeneralFilter::destroy(object); }

    // The filter holds a pointer to this adapter. As a member it outlives the filter, which
    // TearDown destroys first.
    RecordingHostAdapter host;
    IGeneralFilter *object = nullptr;
};

TEST_F(LiveFilterHostTest, HoldsTheHostAndForwardsColourConversions)
{
    EXPECT_EQ(GeneralFilter::instance()->host(), &host);
    // The hook is a global function pointer and is called directly below, so null has to end the
    // test here.
    ASSERT_NE(colorServicesConvert, nullptr);
    const qint16 in[4] = {10, 20, 30, 40};
    qint16 out[4] = {0, 0, 0, 0};
    colorServicesConvert(2, in, 0, out);
    EXPECT_EQ(host.conversions, 1);
    // The recording adapter negates the values, so -10 and -40 show that its conversion ran on the
    // first and the last element.
    EXPECT_EQ(out[0], -10);
    EXPECT_EQ(out[3], -40);
}

TEST_F(LiveFilterHostTest, ColourHookWithoutALiveHostLeavesTheResult)
{
    GeneralFilter::destroy(object);
    // Stored in object again so that TearDown destroys this second filter in place of the first.
    object = GeneralFilter::create(nullptr, 0);
    ASSERT_TRUE(object);
    const qint16 in[4] = {10, 20, 30, 40};
    // These start values match neither the input nor its negation, so a copy as well as a
    // conversion would be noticed.
    qint16 out[4] = {1, 2, 3, 4};
    colorServicesConvert(0, in, 0, out);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[3], 4);
    EXPECT_EQ(host.conversions, 0);
}

TEST_F(LiveFilterHostTest, OutputSizeForTheCurrentImage)
{
    GeneralFilter *live = GeneralFilter::instance();
    // Width is 1100 - 100 and height 850 - 50. Taking the right and bottom edges as the size would
    // give 1100 x 850 instead.
    host.bounds = Rect(100, 50, 1100, 850); // 1000 x 800, not at the origin
    live->parameters().setValue(ParameterKey::RetargetMethod, RetargetMethod::Stretch);
    // A size of zero means no request, so the size of the image itself is expected.
    live->parameters().setValue(ParameterKey::Width, 0.0);
    live->parameters().setValue(ParameterKey::Height, 0.0);
    EXPECT_EQ(live->outputSizeForCurrentImage(), QSize(1000, 800));
    live->parameters().setValue(ParameterKey::Width, 3000.0);
    live->parameters().setValue(ParameterKey::Height, 2400.0);
    EXPECT_EQ(live->outputSizeForCurrentImage(), QSize(3000, 2400));
}

TEST_F(LiveFilterHostTest, ProductResourcesLiveWithTheFilter)
{
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/icons/app_128.png")));
    GeneralFilter::destroy(object);
    // TearDown destroys object as well, and the filter is already gone.
    object = nullptr;
    EXPECT_FALSE(QFile::exists(QStringLiteral(":/icons/app_128.png")));
}
