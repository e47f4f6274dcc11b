// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the picture generator into a fresh folder and compares what it draws with the pictures
// committed in assets/, pixel by pixel and format by format.
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The committed pictures' folder: assets under the source tree named by KVD_SOURCE_DIR.
QString SourceAssets()
{
    return QDir(qEnvironmentVariable("KVD_SOURCE_DIR")).filePath(QStringLiteral("assets"));
}

TEST(AssetGenerator, RedrawsExactlyTheCommittedPictures)
{
    // Without the variable, SourceAssets would resolve to a relative assets folder, so the test
    // stops first.
    ASSERT_FALSE(qEnvironmentVariable("KVD_SOURCE_DIR").isEmpty());
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    QProcess gen;
    // KVD_ASSETGEN is the generator's path supplied at build time; its only argument here is the
    // output folder.
    gen.start(QStringLiteral(KVD_ASSETGEN), {out.path()});
    // Allows two minutes for drawing every picture; a timeout fails before any comparison.
    ASSERT_TRUE(gen.waitForFinished(120000));
    ASSERT_EQ(gen.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(gen.exitCode(), 0) << gen.readAllStandardError().toStdString();

    const QStringList drawn = QDir(out.path()).entryList({QStringLiteral("*.png")}, QDir::Files);
    const QStringList committed = QDir(SourceAssets()).entryList({QStringLiteral("*.png")}, QDir::Files);
    // The same names must be drawn and committed, and there must be 24 of them.
    EXPECT_EQ(drawn, committed);
    EXPECT_EQ(drawn.size(), 24);
    for (const QString &name : drawn) {
        SCOPED_TRACE(name.toStdString());
        const QImage fresh(QDir(out.path()).filePath(name));
        const QImage kept(QDir(SourceAssets()).filePath(name));
        ASSERT_FALSE(fresh.isNull());
        ASSERT_FALSE(kept.isNull());
        // Format and colour table must match too, so an indexed picture redrawn as RGB with
        // identical pixels still fails.
        EXPECT_EQ(fresh.format(), kept.format());
        EXPECT_EQ(fresh.colorTable(), kept.colorTable());
        ASSERT_EQ(fresh.size(), kept.size());
        int differing = 0;
        for (int y = 0; y < fresh.height(); ++y)
            for (int x = 0; x < fresh.width(); ++x)
                differing += fresh.pixel(x, y) != kept.pixel(x, y) ? 1 : 0;
        EXPECT_EQ(differing, 0) << "pixels differ; run the kvd_assets_redraw target and commit";
    }
}

TEST(AssetGenerator, RefusesAMissingFolder)
{
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    QProcess gen;
    // The target is a subfolder that does not exist; the generator must fail and create neither it
    // nor anything else in the temporary folder.
    gen.start(QStringLiteral(KVD_ASSETGEN), {QDir(out.path()).filePath(QStringLiteral("nowhere"))});
    ASSERT_TRUE(gen.waitForFinished(30000));
    EXPECT_NE(gen.exitCode(), 0);
    EXPECT_TRUE(QDir(out.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

} // namespace
