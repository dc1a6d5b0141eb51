// The My data screen's own decisions over an in-memory cloud: the header,
// the actions menu by gate and access, the gate and offer cards, the
// copied code's expiry, the forget and check cards following the desk,
// imports at the cloud's size limit, the photo picker's reports, chips, zones and tiles, the tile
// menu, flicks and drops, and the thumbnail cache.
#include "../Photo/PhotoHeldWork.h"
#include "HorizonFixtures.h"
#include "HorizonScreenFakes.h"
#include "QELChatUI/Attachments/ChatAttachmentMedia.h"
#include "QELChatUI/Attachments/ChatMediaError.h"
#include "QELChatUI/Horizon/HorizonThumbnails.h"
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <fstream>

namespace qel {
namespace {

using namespace horizon_screen_test;

std::vector<QString> titles(const QVariantList& list, const char* key = "title") {
    std::vector<QString> out;
    for (const auto& v : list) out.push_back(v.toMap().value(QString::fromUtf8(key)).toString());
    return out;
}

const QString tooLargeText = QStringLiteral("Не помещается: одна вещь в облаке — не больше 8 МБ.");

TEST(HorizonView, HeaderAndMenuFollowTheGateAndTheAccess) {
    const std::vector<QString> locked{QStringLiteral("Простой список копий")};
    const std::vector<QString> readOnly{QStringLiteral("Обновить"), QStringLiteral("Забыть код на этом устройстве"),
                                        QStringLiteral("Простой список копий")};
    std::vector<QString> copyOnly{QStringLiteral("Добавить из Фото"), QStringLiteral("Добавить из Файлов")};
    copyOnly.insert(copyOnly.end(), readOnly.begin(), readOnly.end());

    Screen loading;
    loading.make();
    EXPECT_EQ(loading.view->gate(), QStringLiteral("loading"));
    EXPECT_EQ(loading.view->header(), QStringLiteral("Облако: …"));
    EXPECT_EQ(titles(loading.view->menu()), locked);

    Screen gate;
    gate.make();
    gate.view->appear();
    ASSERT_TRUE(gate.settled());
    EXPECT_EQ(gate.view->gate(), QStringLiteral("locked"));
    EXPECT_EQ(titles(gate.view->menu()), locked);
    // Quota 1 MiB, half of it free.
    EXPECT_TRUE(gate.view->header().startsWith(QStringLiteral("Облако: ")));
    EXPECT_NE(gate.view->header(), QStringLiteral("Облако: …"));
    EXPECT_TRUE(gate.view->header().contains(QStringLiteral(" из "))) << gate.view->header().toStdString();

    for (const auto access : {ClassicCloudAccess::readOnly, ClassicCloudAccess::disabled, ClassicCloudAccess::copyOnly}) {
        Screen open;
        open.cloud->write = access;
        open.openWith({});
        EXPECT_EQ(titles(open.view->menu()), access == ClassicCloudAccess::copyOnly ? copyOnly : readOnly);
        // An entry that is not offered does nothing.
        open.view->choose(QStringLiteral("files"));
        EXPECT_EQ(open.view->importing(), access == ClassicCloudAccess::copyOnly);
        open.view->choose(QStringLiteral("photo"));
        EXPECT_EQ(open.view->picking(), access == ClassicCloudAccess::copyOnly);
        EXPECT_EQ(open.view->photoPicker() != nullptr, access == ClassicCloudAccess::copyOnly);
    }
    // Nor while the gate is locked.
    gate.view->choose(QStringLiteral("photo"));
    EXPECT_FALSE(gate.view->picking());
    EXPECT_EQ(gate.view->photoPicker(), nullptr);
}

TEST(HorizonView, TheGateCardTheOfferAndTheCopiedCode) {
    Screen s;
    s.make();
    s.view->appear();
    ASSERT_TRUE(s.settled());
    ASSERT_EQ(s.view->gate(), QStringLiteral("locked"));
    EXPECT_FALSE(s.view->canEnter());
    EXPECT_TRUE(s.view->offersCreate());
    EXPECT_TRUE(s.view->canCreate());
    s.view->enter();  // an empty field starts nothing
    EXPECT_FALSE(s.view->opening());

    s.view->createCode();
    ASSERT_TRUE(s.settled());
    ASSERT_FALSE(s.view->offered().isEmpty());
    // While a new code is on offer the card offers no second one.
    EXPECT_FALSE(s.view->offersCreate());

    // "Скопировать": on the clipboard, withdrawn after 120 s if still there.
    s.view->copyCode();
    EXPECT_EQ(s.board->held, s.view->offered().toStdString());
    ASSERT_TRUE(s.expiry);
    s.expiry();
    EXPECT_FALSE(s.board->held.has_value());
    // Something else copied meanwhile stays.
    s.view->copyCode();
    s.board->held = "a shopping list";
    s.expiry();
    EXPECT_EQ(s.board->held, "a shopping list");

    s.view->setCode(s.view->offered());
    EXPECT_TRUE(s.view->canEnter());
    s.view->enter();
    ASSERT_TRUE(s.settled());
    EXPECT_EQ(s.view->gate(), QStringLiteral("open"));
    // The gate moved: the typed code is gone.
    EXPECT_TRUE(s.view->code().isEmpty());
}

TEST(HorizonView, ABoundCloudOffersNoNewCodeAndAFailureRetries) {
    Screen bound;
    bound.cloud->policy.keyTag = CloudR1Archive::tag(codeOf(Bytes(32, 3)), scope);
    bound.make();
    bound.view->appear();
    ASSERT_TRUE(bound.settled());
    EXPECT_EQ(bound.view->gate(), QStringLiteral("locked"));
    EXPECT_FALSE(bound.view->offersCreate());
    bound.view->createCode();
    EXPECT_FALSE(bound.view->opening());

    Screen failing;
    failing.cloud->infoError = std::make_exception_ptr(CloudR1Error(CloudR1Error::Code::unavailable));
    failing.make();
    failing.view->appear();
    ASSERT_TRUE(failing.settled());
    EXPECT_EQ(failing.view->gate(), QStringLiteral("failed"));
    EXPECT_EQ(failing.view->failure(), QStringLiteral("Облако недоступно для этого сеанса."));
    failing.cloud->infoError = nullptr;
    failing.view->retry();
    ASSERT_TRUE(failing.settled());
    EXPECT_EQ(failing.view->gate(), QStringLiteral("locked"));
}

TEST(HorizonView, AGateChangeHidesTheForgetCardWithoutForgetting) {
    Screen s;
    s.openWith({});
    s.view->choose(QStringLiteral("forget"));
    EXPECT_TRUE(s.view->forgetting());
    s.view->cancelForget();
    EXPECT_FALSE(s.view->forgetting());

    s.view->choose(QStringLiteral("forget"));
    s.view->setCode(QStringLiteral("typed"));
    s.view->retry();  // the gate goes to loading and back to open
    ASSERT_TRUE(s.settled());
    EXPECT_FALSE(s.view->forgetting());
    EXPECT_TRUE(s.view->code().isEmpty());
    EXPECT_TRUE(s.cloud->stored.has_value());
    s.view->forget();  // the card is gone: nothing to confirm
    EXPECT_TRUE(s.cloud->stored.has_value());

    s.view->choose(QStringLiteral("forget"));
    s.view->forget();
    EXPECT_FALSE(s.view->forgetting());
    ASSERT_TRUE(s.settled());
    EXPECT_FALSE(s.cloud->stored.has_value());
    EXPECT_EQ(s.view->gate(), QStringLiteral("locked"));
    // Locked: only the plain list is offered.
    EXPECT_EQ(titles(s.view->menu()), std::vector<QString>{QStringLiteral("Простой список копий")});
}

TEST(HorizonView, TheCheckCardFollowsTheDeskAndEmptiesItsField) {
    Screen s;
    s.openWith({});
    s.desk().add(QByteArray("bytes of a note"), QStringLiteral("note.txt"));
    ASSERT_TRUE(s.settled());
    auto note = s.thing("note.txt");
    ASSERT_TRUE(note);
    ASSERT_EQ(note->place, HorizonPlace::cloud);
    s.desk().move(*note, false);
    ASSERT_TRUE(s.settled());
    note = s.thing("note.txt");
    ASSERT_EQ(note->place, HorizonPlace::both);

    // The first removal asks for the code typed in full.
    s.view->menuChosen(QString::fromStdString(note->id), 1);
    ASSERT_TRUE(s.view->checking());
    EXPECT_FALSE(s.view->canConfirm());
    s.view->setCheckCode(QStringLiteral("QELC1-WRONG"));
    EXPECT_TRUE(s.view->canConfirm());
    s.view->cancelCheck();
    EXPECT_FALSE(s.view->checking());
    EXPECT_TRUE(s.view->checkCode().isEmpty());

    s.view->menuChosen(QString::fromStdString(note->id), 1);
    ASSERT_TRUE(s.view->checking());
    EXPECT_TRUE(s.view->checkCode().isEmpty());
    s.view->setCheckCode(QStringLiteral("QELC1-WRONG"));
    s.view->confirmCheck();
    ASSERT_TRUE(s.settled());
    EXPECT_TRUE(s.view->checking());
    EXPECT_EQ(s.view->status(), QStringLiteral("Код не тот. Проверьте запись и введите код облака целиком."));

    // The right code: the card goes and takes its field with it.
    s.view->setCheckCode(QString::fromStdString(codeOf(*s.cloud->stored)));
    s.view->confirmCheck();
    ASSERT_TRUE(s.settled());
    EXPECT_FALSE(s.view->checking());
    EXPECT_TRUE(s.view->checkCode().isEmpty());
    EXPECT_TRUE(s.cloud->mark);
}

TEST(HorizonView, ImportsReadUpToTheLargestObject) {
    QTemporaryDir dir;
    const std::filesystem::path folder(dir.path().toStdString());
    const auto write = [&](const char* name, std::size_t size) {
        const auto path = folder / name;
        std::ofstream out(path, std::ios::binary);
        const std::string bytes(size, 'q');
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    };
    Screen s;
    s.openWith({});

    // One byte over: nothing is read or queued.
    s.view->take(write("over.bin", 8'388'609));
    EXPECT_TRUE(s.desk().jobsDone());
    EXPECT_EQ(s.view->status(), tooLargeText);

    // Exactly the largest object is read and handed on; the desk's own
    // limit (room for the archive's framing) refuses it after.
    s.view->take(write("exact.bin", 8'388'608));
    EXPECT_FALSE(s.desk().jobsDone());
    ASSERT_TRUE(s.settled());
    EXPECT_EQ(s.view->status(), tooLargeText);
    EXPECT_TRUE(s.cloud->uploads.empty());

    // Not a regular file.
    s.view->take(folder);
    EXPECT_TRUE(s.desk().jobsDone());
    EXPECT_EQ(s.view->status(), QString::fromStdString(ChatMediaError(ChatMediaError::Code::unreadable).text()));

    // A small file goes up under its own name, through the importer's answer.
    s.view->choose(QStringLiteral("files"));
    EXPECT_TRUE(s.view->importing());
    s.view->imported(QUrl::fromLocalFile(QString::fromStdString(write("Отчёт.pdf", 100).string())));
    EXPECT_FALSE(s.view->importing());
    ASSERT_TRUE(s.settled());
    EXPECT_EQ(s.view->status(), QStringLiteral("Добавлено в облако."));
    EXPECT_EQ(s.cloud->uploadNames, std::vector<std::string>{"Отчёт.pdf"});

    // A cancelled importer only closes.
    s.view->choose(QStringLiteral("files"));
    s.view->importClosed();
    EXPECT_FALSE(s.view->importing());
    EXPECT_EQ(s.cloud->uploads.size(), 1u);
}

// Each report of the photo picker closes its sheet first; then a cancel
// changes nothing, a failure shows the desk's text for it, and a picked
// photo goes up as the picker prepared it (re-encoded, named "Фото.jpg").
TEST(HorizonView, ThePhotoPickersReports) {
    QTemporaryDir dir;
    const std::filesystem::path folder(dir.path().toStdString());
    const auto picture = folder / "IMG_0001.png";
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(QString::fromStdString(picture.string()), "PNG"));
    const auto words = folder / "note.jpg";
    std::ofstream(words) << "not a picture";
    const QByteArray prepared = ChatPhotoPicker::load(picture).plain.bytes;
    ASSERT_FALSE(prepared.isEmpty());
    QFile raw(QString::fromStdString(picture.string()));
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    ASSERT_NE(prepared, raw.readAll());

    const QString added = QStringLiteral("Добавлено в облако.");
    const QString invalid = QString::fromStdString(ChatMediaError(ChatMediaError::Code::invalidImage).text());
    const QString unreadable = QString::fromStdString(ChatMediaError(ChatMediaError::Code::unreadable).text());
    struct Case {
        const char* what;
        std::function<void(ChatPhotoPicker&)> answer;
        std::optional<QString> status;  // none: as before
        bool uploaded;
    };
    const std::vector<Case> cases{
        {"cancelled", [](ChatPhotoPicker& p) { p.cancel(); }, std::nullopt, false},
        {"a file that is no picture", [&](ChatPhotoPicker& p) { p.choose(words); }, invalid, false},
        {"no regular file", [&](ChatPhotoPicker& p) { p.choose(folder); }, unreadable, false},
        {"no local file", [](ChatPhotoPicker& p) { p.choose(QUrl(QStringLiteral("https://example.org/a.png"))); },
         unreadable, false},
        {"a picture", [&](ChatPhotoPicker& p) { p.choose(picture); }, added, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Screen s;
        auto work = std::make_shared<testing::PhotoHeldWork>();
        s.openWith({});
        s.view->setPhotoWork(work);
        const QString before = s.view->status();
        s.view->choose(QStringLiteral("photo"));
        ASSERT_TRUE(s.view->picking());
        ChatPhotoPicker* picker = s.view->photoPicker();
        ASSERT_NE(picker, nullptr);
        // Asked again while the sheet is up: the same sheet.
        s.view->choose(QStringLiteral("photo"));
        EXPECT_EQ(s.view->photoPicker(), picker);

        c.answer(*picker);
        work->drain();
        EXPECT_FALSE(s.view->picking());
        EXPECT_EQ(s.view->photoPicker(), nullptr);
        ASSERT_TRUE(s.settled());
        EXPECT_EQ(s.view->status(), c.status.value_or(before));
        ASSERT_EQ(s.cloud->uploads.size(), c.uploaded ? 1u : 0u);
        if (!c.uploaded) continue;
        EXPECT_EQ(s.cloud->uploadNames, std::vector<std::string>{"Фото.jpg"});
        const auto files = s.cloud->cloud.begin()->second.open(codeOf(*s.cloud->stored)).files;
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(files[0].bytes.data()),
                             static_cast<qsizetype>(files[0].bytes.size())),
                  prepared);

        // The sheet can be asked for again and reports again.
        s.view->choose(QStringLiteral("photo"));
        ASSERT_NE(s.view->photoPicker(), nullptr);
        s.view->photoPicker()->cancel();
        EXPECT_FALSE(s.view->picking());
    }
}

// Leaving the screen while a picked photo is prepared closes the sheet;
// what the read reports after reaches neither the desk nor the cloud.
TEST(HorizonView, LeavingDropsThePhotoBeingPrepared) {
    QTemporaryDir dir;
    const auto picture = std::filesystem::path(dir.path().toStdString()) / "a.png";
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(QString::fromStdString(picture.string()), "PNG"));

    Screen s;
    auto work = std::make_shared<testing::PhotoHeldWork>();
    s.openWith({});
    s.view->setPhotoWork(work);
    s.view->choose(QStringLiteral("photo"));
    s.view->photoPicker()->choose(picture);
    ASSERT_TRUE(s.view->photoPicker()->loading());
    ASSERT_EQ(work->jobs.size(), 1u);

    s.view->disappear();
    const QString before = s.view->status();
    EXPECT_FALSE(s.view->picking());
    EXPECT_EQ(s.view->photoPicker(), nullptr);
    work->drain();
    test::drainEvents();
    EXPECT_TRUE(s.desk().jobsDone());
    EXPECT_TRUE(s.cloud->uploads.empty());
    EXPECT_EQ(s.view->status(), before);
}

TEST(HorizonView, ZonesTilesAndChips) {
    Screen s;
    s.threeZones();
    const QVariantList zones = s.view->zones();
    ASSERT_EQ(zones.size(), 3);
    const std::vector<std::vector<QString>> captions{{QStringLiteral("c.txt")}, {QStringLiteral("b.pdf")},
                                                     {QStringLiteral("a.pdf")}};
    for (int i = 0; i < 3; ++i) {
        const QVariantMap zone = zones[i].toMap();
        SCOPED_TRACE(i);
        EXPECT_EQ(zone.value(QStringLiteral("place")).toInt(), i);
        EXPECT_EQ(titles(zone.value(QStringLiteral("tiles")).toList(), "caption"), captions[static_cast<std::size_t>(i)]);
        EXPECT_EQ(zone.value(QStringLiteral("count")).toInt(), 1);
    }
    EXPECT_EQ(zones[0].toMap().value(QStringLiteral("title")).toString(), QStringLiteral("Облако"));
    EXPECT_EQ(zones[2].toMap().value(QStringLiteral("title")).toString(), QStringLiteral("Устройство"));
    const QVariantMap a = zones[2].toMap().value(QStringLiteral("tiles")).toList()[0].toMap();
    EXPECT_EQ(a.value(QStringLiteral("badge")).toString(), QStringLiteral("B↓"));
    EXPECT_EQ(a.value(QStringLiteral("spoken")).toString(), QStringLiteral("a.pdf, от @bob"));
    EXPECT_EQ(a.value(QStringLiteral("kind")).toString(), QStringLiteral("document"));
    EXPECT_FALSE(a.value(QStringLiteral("busy")).toBool());

    // "Все", "@bob", and the added file's own chip.
    const QVariantList chips = s.view->chips();
    EXPECT_EQ(titles(chips), (std::vector<QString>{QStringLiteral("Все"), QStringLiteral("@bob"),
                                                   QStringLiteral("С устройства")}));
    EXPECT_TRUE(chips[0].toMap().value(QStringLiteral("selected")).toBool());
    s.view->chooseChip(2);
    EXPECT_EQ(s.desk().filter(), HorizonFilter::own());
    EXPECT_EQ(s.view->shown().size(), 1u);
    EXPECT_FALSE(s.view->chips()[0].toMap().value(QStringLiteral("selected")).toBool());
    EXPECT_TRUE(s.view->chips()[2].toMap().value(QStringLiteral("selected")).toBool());
    EXPECT_EQ(s.view->zones()[2].toMap().value(QStringLiteral("count")).toInt(), 0);
    s.view->chooseChip(0);
    EXPECT_EQ(s.view->shown().size(), 3u);
    s.view->chooseChip(7);  // no such chip
    EXPECT_EQ(s.desk().filter(), HorizonFilter::all());

    // A tile with its job queued is busy.
    const auto tileA = s.thing("a.pdf");
    s.desk().move(*tileA, true);
    const QVariantMap busy = s.view->zones()[2].toMap().value(QStringLiteral("tiles")).toList()[0].toMap();
    EXPECT_TRUE(busy.value(QStringLiteral("busy")).toBool());
    ASSERT_TRUE(s.settled());
}

TEST(HorizonView, TheTileMenuMovesAndItsLinesDoNothing) {
    Screen s;
    s.threeZones();
    const auto a = s.thing("a.pdf");
    EXPECT_EQ(titles(s.view->tileMenu(QString::fromStdString(a->id))),
              (std::vector<QString>{QStringLiteral("Открыть"), QStringLiteral("Скопировать в облако")}));
    // The chat's original in both places cannot leave the device.
    const auto b = s.thing("b.pdf");
    EXPECT_EQ(titles(s.view->tileMenu(QString::fromStdString(b->id))), std::vector<QString>{QStringLiteral("Открыть")});
    const auto c = s.thing("c.txt");
    EXPECT_EQ(titles(s.view->tileMenu(QString::fromStdString(c->id))),
              (std::vector<QString>{QStringLiteral("Открыть"), QStringLiteral("Хранить на устройстве")}));
    EXPECT_TRUE(s.view->tileMenu(QStringLiteral("no such tile")).isEmpty());

    s.view->menuChosen(QString::fromStdString(a->id), 1);
    ASSERT_TRUE(s.settled());
    EXPECT_EQ(s.view->status(), QStringLiteral("Копия в облаке. Оригинал остался на устройстве."));
    EXPECT_EQ(s.thing("a.pdf")->place, HorizonPlace::both);
    s.view->menuChosen(QString::fromStdString(c->id), 1);
    ASSERT_TRUE(s.settled());
    EXPECT_EQ(s.thing("c.txt")->place, HorizonPlace::both);
    EXPECT_EQ(s.cloud->uploads.size(), 3u);
}

TEST(HorizonView, FlicksMoveOnlyWhenMostlyVerticalAndFarEnough) {
    struct Case {
        double dx, dy;
        bool flick;
        bool moves;
    };
    const Case cases[] = {
        {20, -57, true, true}, {-20, -57, true, true}, {30, -57, true, false},
        {0, -56, true, false}, {0, -120, false, false}, {70, 0, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.dx << "," << c.dy << " flick " << c.flick);
        Screen s;
        s.threeZones();
        const auto a = s.thing("a.pdf");
        s.view->flicked(QString::fromStdString(a->id), c.dx, c.dy, c.flick);
        EXPECT_EQ(!s.desk().jobsDone(), c.moves);
        ASSERT_TRUE(s.settled());
        EXPECT_EQ(s.thing("a.pdf")->place, c.moves ? HorizonPlace::both : HorizonPlace::phone);
    }
    // Down from the cloud keeps a copy on the device.
    Screen s;
    s.threeZones();
    s.view->flicked(QString::fromStdString(s.thing("c.txt")->id), 10, 80, true);
    ASSERT_TRUE(s.settled());
    EXPECT_EQ(s.thing("c.txt")->place, HorizonPlace::both);
}

TEST(HorizonView, DropsMoveByTheZoneOrderAndOnlyForTheHeldToken) {
    Screen s;
    s.threeZones();
    const QString a = QString::fromStdString(s.thing("a.pdf")->id);
    const QString c = QString::fromStdString(s.thing("c.txt")->id);
    const std::size_t uploads = s.cloud->uploads.size();
    const auto stays = [&] {
        test::drainEvents();
        EXPECT_TRUE(s.settled());
        EXPECT_EQ(s.thing("a.pdf")->place, HorizonPlace::phone);
        EXPECT_EQ(s.cloud->uploads.size(), uploads);
    };

    // Nothing dragged: refused.
    EXPECT_FALSE(s.view->dropped(0, QStringLiteral("x"), true));

    // A text from elsewhere is taken but moves nothing; the drag is over.
    s.view->dragStarted(a);
    EXPECT_TRUE(s.view->dropped(0, QStringLiteral("from another program"), true));
    EXPECT_FALSE(s.view->dragged().has_value());
    stays();
    EXPECT_FALSE(s.view->dropped(0, QStringLiteral("from another program"), true));

    // Back on its own zone: nothing.
    QString token = s.view->dragStarted(a);
    EXPECT_TRUE(s.view->dropped(2, token, true));
    stays();

    // A drop without text does nothing.
    s.view->dragStarted(a);
    EXPECT_TRUE(s.view->dropped(0, {}, false));
    stays();

    // A stale token (a later drag replaced it) does nothing.
    const QString stale = s.view->dragStarted(a);
    token = s.view->dragStarted(a);
    EXPECT_NE(stale, token);
    EXPECT_TRUE(s.view->dropped(1, stale, true));
    stays();

    // The device tile on the middle zone: up.
    token = s.view->dragStarted(a);
    EXPECT_TRUE(s.view->dropped(1, token, true));
    test::drainEvents();
    ASSERT_TRUE(s.settled());
    EXPECT_EQ(s.thing("a.pdf")->place, HorizonPlace::both);
    EXPECT_EQ(s.cloud->uploads.size(), uploads + 1);

    // The cloud-only tile on the device zone: down.
    token = s.view->dragStarted(c);
    EXPECT_TRUE(s.view->dropped(2, token, true));
    test::drainEvents();
    ASSERT_TRUE(s.settled());
    EXPECT_EQ(s.thing("c.txt")->place, HorizonPlace::both);
    EXPECT_EQ(s.view->status(), QStringLiteral("Теперь хранится и на устройстве."));
}

TEST(HorizonView, ThumbnailsAreDecodedOncePerKeyUntilTheScreenGoes) {
    QImage red(40, 30, QImage::Format_RGB32);
    red.fill(Qt::red);
    const QByteArray jpeg = ChatAttachmentMedia::encode(red, "jpeg", 0.8);
    Screen s;
    auto pictured = chatFile("bob", 4, "red.jpg");
    pictured.info.thumbnail = Bytes(jpeg.begin(), jpeg.end());
    auto broken = chatFile("bob", 5, "broken.jpg");
    broken.info.thumbnail = Bytes{1, 2, 3};
    s.openWith({{"bob", {pictured, broken, chatFile("bob", 6, "plain.pdf")}}});
    HorizonThumbnails& cache = HorizonThumbnails::process();
    cache.clear();
    const QString red4 = QString::fromStdString(s.thing("red.jpg")->id);

    const std::uint64_t before = cache.decodes();
    const QVariant first = s.view->picture(red4);
    ASSERT_TRUE(first.canConvert<QImage>());
    EXPECT_EQ(first.value<QImage>().size(), QSize(40, 30));
    EXPECT_EQ(cache.decodes(), before + 1);
    // Again (a tile scrolled back, another filter): from the cache.
    s.view->chooseChip(1);
    s.view->picture(red4);
    EXPECT_EQ(cache.decodes(), before + 1);
    EXPECT_EQ(HorizonThumbnails::key(*s.thing("red.jpg")), red4 + QStringLiteral(":") + QString::number(jpeg.size()));

    // Undecodable bytes give nothing and are tried again; no thumbnail, no try.
    const QString brokenId = QString::fromStdString(s.thing("broken.jpg")->id);
    EXPECT_FALSE(s.view->picture(brokenId).isValid());
    EXPECT_FALSE(s.view->picture(brokenId).isValid());
    EXPECT_EQ(cache.decodes(), before + 3);
    EXPECT_FALSE(s.view->picture(QString::fromStdString(s.thing("plain.pdf")->id)).isValid());
    EXPECT_EQ(cache.decodes(), before + 3);
    EXPECT_EQ(cache.count(), 1);

    // The screen goes: the cache is emptied.
    s.view->disappear();
    EXPECT_EQ(cache.count(), 0);
    EXPECT_EQ(s.view->gate(), QStringLiteral("loading"));
}

// A copy of a direct chat's file names its chat "account:direct:" and the
// login, as the mailbox writes it: it is that chat file's tile, in both
// places, with the partner as its person.
TEST(HorizonView, ACopiedDirectChatFileIsOneTileWithItsPartner) {
    HorizonCatalog catalog;
    catalog.record(horizon_test::copy(
        "c1", 50, std::vector<HorizonEntry>{horizon_test::fileEntry("in-0a", "a.pdf", "account:direct:bob", "0a", "in", 40),
                                            horizon_test::fileEntry("in-0b", "b.pdf", "account:bob", "0b", "in", 41)}));
    const std::vector<ClassicHorizonFile> files{
        horizon_test::chatFile("bob", 0x0a, RecordDirection::incoming, 40'000, "a.pdf"),
        horizon_test::chatFile("bob", 0x0b, RecordDirection::incoming, 41'000, "b.pdf")};
    const auto things = HorizonBoard::things(catalog, {}, files, {});
    ASSERT_EQ(things.size(), 2u);
    for (const auto& t : things) {
        SCOPED_TRACE(t.id);
        EXPECT_EQ(t.person, "bob");
        EXPECT_EQ(t.place, HorizonPlace::both);
        EXPECT_TRUE(t.original);
        EXPECT_EQ(t.copy, "c1");
        EXPECT_TRUE(t.row.has_value());
    }
    EXPECT_EQ(HorizonBoard::people(things), std::vector<std::string>{"bob"});
}

}  // namespace
}  // namespace qel
