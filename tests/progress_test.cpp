// Progress reports of the high-level load and plane search: every report on the calling thread,
// each stage from 0 to its total without going back, the same result bits with and without a
// callback on every thread count, and a cancel at any report gives UTILSPOLYGON_CANCELLED and no
// result (the sanitizer build checks that nothing is left allocated).
#include "test_support.h"

#include <cstdio>
#include <random>
#include <stdexcept>
#include <thread>
#include <utilspolygon/Mesh.h>
#include <utilspolygon/utilspolygon.h>

namespace
{

// Runs loads and plane searches with a callback that records each report, and compares the results
// with those of runs without one. Fixtures builds three models, in memory and on disk, that the
// tests share; Load turns one load into plain copies that can be compared after the mesh is gone;
// ExpectStages checks the recorded sequence. The cancel tests repeat a call with the cancel moved
// on by one report each time. The last test drives the C++ layer, where the callback returns true
// to go on, and also throws from it.
struct ProgressReport
{
    int32_t stage;
    int64_t done;
    int64_t total;
    std::thread::id thread;
};

struct Recorder
{
    std::vector<ProgressReport> reports;
    size_t cancelAt = 0; // 1-based report that returns nonzero; 0 for none
};

// Stores the report before comparing, so the one that cancels is stored too: with cancelAt 3 the
// third call makes the size 3 and returns 1. The size is at least 1 by then, so 0 never cancels.
// push_back takes no lock, which relies on reports coming one at a time.
int Record(void* user, utilspolygon_progress_stage stage, int64_t done, int64_t total)
{
    auto& recorder = *static_cast<Recorder*>(user);
    recorder.reports.push_back({stage, done, total, std::this_thread::get_id()});
    return recorder.reports.size() == recorder.cancelAt ? 1 : 0;
}

// The stages in the order given, each at least once, from done 0 to done == total without going
// back, and every report on this thread.
void ExpectStages(const std::vector<ProgressReport>& reports, const std::vector<int32_t>& stages)
{
    // Runs on through all the stages: each stage takes its unbroken run of reports and leaves `at`
    // on the first report of the next.
    size_t at = 0;
    for (const int32_t stage : stages)
    {
        SCOPED_TRACE("stage " + std::to_string(stage));
        // A failed ASSERT leaves only this function; the calling test goes on.
        ASSERT_LT(at, reports.size());
        ASSERT_EQ(stage, reports[at].stage);
        EXPECT_EQ(0, reports[at].done);
        // The first report fixes the stage's total, and the later ones must repeat it.
        const int64_t total = reports[at].total;
        int64_t last = 0;
        for (; at < reports.size() && reports[at].stage == stage; ++at)
        {
            EXPECT_EQ(total, reports[at].total);
            // Equal neighbours pass, so a stage may report the same count twice.
            EXPECT_LE(last, reports[at].done);
            last = reports[at].done;
        }
        EXPECT_EQ(total, last);
    }
    // Falls short of the size when a stage comes back after another one or an unlisted stage
    // follows.
    EXPECT_EQ(reports.size(), at) << "reports after the last stage";
    for (const ProgressReport& report : reports)
        EXPECT_EQ(std::this_thread::get_id(), report.thread);
}

std::filesystem::path TempPath(const std::string& name)
{
    // The random number makes it unlikely that two test processes running at once write to the
    // same file.
    return std::filesystem::temp_directory_path() /
           ("utilspolygon-progress-" + std::to_string(std::random_device{}()) + "-" + name);
}

// Files of several read chunks and pieces (about 4 MB each), written once for the whole suite.
struct Fixture
{
    std::string name;
    std::string bytes;
    std::filesystem::path path;
};

std::vector<std::array<float, 9>> Triangles(size_t count)
{
    // The fixed seed gives the same engine sequence in every run, so a failure can be repeated.
    std::mt19937 rng(27);
    std::uniform_real_distribution<float> coordinate(-100.0f, 100.0f);
    std::vector<std::array<float, 9>> triangles(count);
    // About a third of the coordinates become whole numbers from 0 to 3; the rest spread over -100
    // to 100.
    for (auto& t : triangles)
        for (float& v : t)
            // a few orientations repeat, so that the plane finder has groups to rank
            v = rng() % 3 == 0 ? static_cast<float>(rng() % 4) : coordinate(rng);
    return triangles;
}

std::string AsciiStl(const std::vector<std::array<float, 9>>& triangles)
{
    std::string text = "solid progress\n";
    // The longest number %.9g prints for a float has 15 characters, as in -1.23456789e-38, so a
    // vertex line needs at most 7 + 45 + 2 + 1 characters and the terminator, 56 in all.
    char line[96];
    for (const auto& t : triangles)
    {
        text += "facet normal 0 0 1\nouter loop\n";
        for (int v = 0; v < 3; ++v)
        {
            // Nine significant digits are enough to bring any finite float back to the same bits.
            std::snprintf(line, sizeof line, "vertex %.9g %.9g %.9g\n", static_cast<double>(t[3 * v]),
                          static_cast<double>(t[3 * v + 1]), static_cast<double>(t[3 * v + 2]));
            text += line;
        }
        text += "endloop\nendfacet\n";
    }
    return text + "endsolid progress\n";
}

// Each triangle's three vertices, then a face naming them from the end of the table.
std::string Obj(const std::vector<std::array<float, 9>>& triangles)
{
    std::string text = "o progress\n";
    char line[96];
    for (const auto& t : triangles)
    {
        for (int v = 0; v < 3; ++v)
        {
            std::snprintf(line, sizeof line, "v %.9g %.9g %.9g\n", static_cast<double>(t[3 * v]),
                          static_cast<double>(t[3 * v + 1]), static_cast<double>(t[3 * v + 2]));
            text += line;
        }
        text += "f -3 -2 -1\n";
    }
    return text;
}

const std::vector<Fixture>& Fixtures()
{
    // Built on the first call and kept until the process ends, so the tests can hold references to
    // the elements.
    static const std::vector<Fixture> fixtures = []
    {
        std::vector<Fixture> made;
        const auto triangles = Triangles(200000);
        // Has to stay first: the plane search and C++ layer tests take Fixtures().front() as their
        // model, and the C++ one needs it to load from its path.
        made.push_back({"binary.stl", testing_support::BinaryStl(triangles), {}});
        made.push_back(
            {"text.stl",
             AsciiStl(std::vector<std::array<float, 9>>(triangles.begin(), triangles.begin() + 90000)),
             {}});
        made.push_back({"text.obj",
                        Obj(std::vector<std::array<float, 9>>(triangles.begin(), triangles.begin() + 60000)),
                        {}});
        for (Fixture& fixture : made)
        {
            fixture.path = TempPath(fixture.name);
            // The temporary stream closes at the end of the statement, so the file is complete
            // before any load opens it. Binary mode keeps line ends as they are, and the file size
            // equal to bytes.size(), which the read totals are checked against.
            std::ofstream(fixture.path, std::ios::binary) << fixture.bytes;
        }
        return made;
    }();
    return fixtures;
}

class ProgressFiles : public testing::Test
{
  protected:
    // Static, so it runs once after the last test of the suite and not between tests that still
    // need the files.
    static void TearDownTestSuite()
    {
        for (const Fixture& fixture : Fixtures())
            std::filesystem::remove(fixture.path);
    }
};

// Compares floats by their bits, so 0.0 and -0.0 differ and a NaN equals the same NaN. `bytes`
// must be a multiple of 4, because the vector is sized by whole words while memcpy copies the full
// length.
std::vector<uint32_t> Bits(const void* data, size_t bytes)
{
    std::vector<uint32_t> bits(bytes / 4);
    // An empty result may come with a null pointer, which memcpy must not be given even for a
    // length of zero.
    if (bytes > 0)
        std::memcpy(bits.data(), data, bytes);
    return bits;
}

// Holds copies, so two loads can be compared after both meshes are freed. Without a mesh the
// vectors stay empty and `info` keeps its initial zeros.
struct Loaded
{
    utilspolygon_status status;
    std::vector<uint32_t> triangles;
    std::vector<uint32_t> bounds;
    utilspolygon_mesh_info info{};
};

Loaded Load(const Fixture& fixture, bool fromPath, int32_t threads, utilspolygon_placement placement,
            Recorder* recorder)
{
    utilspolygon_load_options options = utilspolygon_load_options_default();
    options.threads = threads;
    options.placement = placement;
    options.name_hint = fixture.name.c_str();
    // no progress argument, and one without a callback, are the plain call
    const utilspolygon_progress none{nullptr, nullptr};
    const utilspolygon_progress record{Record, recorder};
    const utilspolygon_progress* progress =
        recorder != nullptr ? &record : (threads % 2 == 0 ? &none : nullptr);
    utilspolygon_mesh* mesh = nullptr;
    // Left unset on purpose of the check below: the code has to match the status after a success
    // too, so the call must fill it in every case.
    utilspolygon_error error;
    Loaded loaded;
    loaded.status = fromPath
                        ? utilspolygon_load_path_with_progress(fixture.path.string().c_str(), &options,
                                                               progress, &mesh, &error)
                        : utilspolygon_load_bytes_with_progress(fixture.bytes.data(),
                                                                static_cast<int64_t>(fixture.bytes.size()),
                                                                &options, progress, &mesh, &error);
    EXPECT_EQ(loaded.status, error.code);
    if (loaded.status == UTILSPOLYGON_CANCELLED)
    {
        EXPECT_EQ(nullptr, mesh);
        EXPECT_STREQ("cancelled by the progress callback", error.message);
    }
    if (mesh != nullptr)
    {
        // Copied here because the mesh is freed before the function returns.
        loaded.triangles =
            Bits(utilspolygon_mesh_triangles(mesh),
                 static_cast<size_t>(utilspolygon_mesh_triangle_count(mesh)) * sizeof(utilspolygon_triangle));
        loaded.bounds = Bits(utilspolygon_mesh_bounds(mesh), sizeof(utilspolygon_bounds));
        utilspolygon_mesh_get_info(mesh, &loaded.info);
    }
    utilspolygon_mesh_free(mesh);
    return loaded;
}

// Odd and even counts are both needed: a plain Load passes a null progress pointer for 1 and 3,
// and a progress without a callback for 2 and 8.
constexpr int32_t kThreadCounts[] = {1, 2, 3, 8};

} // namespace

// Loads every combination of fixture, source, placement and thread count twice, with and without a
// recorder. The two results are compared at the same settings, not across thread counts.
TEST_F(ProgressFiles, LoadsReportInOrderOnTheCallingThreadWithTheSameBits)
{
    for (const Fixture& fixture : Fixtures())
        for (const bool fromPath : {true, false})
            for (const utilspolygon_placement placement :
                 {UTILSPOLYGON_PLACEMENT_AS_READ, UTILSPOLYGON_PLACEMENT_CENTERED})
                for (const int32_t threads : kThreadCounts)
                {
                    SCOPED_TRACE(fixture.name + (fromPath ? " from its path" : " from memory") + ", " +
                                 std::to_string(threads) + " threads, placement " +
                                 std::to_string(placement));
                    Recorder recorder;
                    const Loaded watched = Load(fixture, fromPath, threads, placement, &recorder);
                    const Loaded plain = Load(fixture, fromPath, threads, placement, nullptr);
                    ASSERT_EQ(UTILSPOLYGON_OK, watched.status);
                    EXPECT_EQ(plain.triangles, watched.triangles);
                    EXPECT_EQ(plain.bounds, watched.bounds);
                    // Compares the whole struct as raw bytes, so a field added later is covered
                    // without a change here.
                    EXPECT_EQ(0, std::memcmp(&plain.info, &watched.info, sizeof plain.info));
                    std::vector<int32_t> stages;
                    // A load from memory has nothing to read, so its reports must start with the
                    // decode stage.
                    if (fromPath)
                        stages.push_back(UTILSPOLYGON_PROGRESS_READ);
                    stages.push_back(UTILSPOLYGON_PROGRESS_DECODE);
                    ExpectStages(recorder.reports, stages);
                    if (fromPath && fixture.name == "binary.stl")
                    {
                        // every record's bytes, read twice for a centered load
                        const int64_t records = (static_cast<int64_t>(fixture.bytes.size()) - 84) / 50;
                        EXPECT_EQ(records * 50 * (placement == UTILSPOLYGON_PLACEMENT_CENTERED ? 2 : 1),
                                  recorder.reports.front().total);
                        if (threads == 1)
                        {
                            // Counts the decode reports as well, so the two stages together must
                            // give at least five.
                            EXPECT_LT(4u, recorder.reports.size()) << "a report after each chunk";
                        }
                    }
                    if (fromPath && fixture.name != "binary.stl")
                    {
                        // the threaded OBJ read reads every window twice; the stage ends once, when
                        // the reading is done
                        const int64_t size = static_cast<int64_t>(fixture.bytes.size());
                        // Placement plays no part for the text files, unlike the binary one; only
                        // the OBJ on 2, 3 or 8 threads doubles its size.
                        const bool twice = fixture.name == "text.obj" && threads > 1;
                        EXPECT_EQ(size * (twice ? 2 : 1), recorder.reports.front().total);
                        // ExpectStages lets a stage repeat its final count, so the single end is
                        // counted separately.
                        int ends = 0;
                        for (const ProgressReport& report : recorder.reports)
                            ends += report.stage == UTILSPOLYGON_PROGRESS_READ && report.done == report.total;
                        EXPECT_EQ(1, ends);
                    }
                    // The last report belongs to the decode stage, whose count ends at the number
                    // of triangles in the mesh.
                    EXPECT_EQ(watched.info.triangle_count, recorder.reports.back().done);
                }
}

// A first load without a cancel finds how many reports there are, then one load is run for each of
// them. Load itself checks that a cancelled call gives no mesh and the right message.
TEST_F(ProgressFiles, ACancelAtAnyReportStopsTheLoad)
{
    for (const Fixture& fixture : Fixtures())
        for (const bool fromPath : {true, false})
            for (const int32_t threads : {1, 4})
            {
                SCOPED_TRACE(fixture.name + (fromPath ? " from its path, " : " from memory, ") +
                             std::to_string(threads) + " threads");
                Recorder full;
                ASSERT_EQ(UTILSPOLYGON_OK,
                          Load(fixture, fromPath, threads, UTILSPOLYGON_PLACEMENT_AS_READ, &full).status);
                for (size_t cancelAt = 1; cancelAt <= full.reports.size(); ++cancelAt)
                {
                    SCOPED_TRACE("cancelled at report " + std::to_string(cancelAt));
                    Recorder recorder;
                    recorder.cancelAt = cancelAt;
                    const utilspolygon_status status =
                        Load(fixture, fromPath, threads, UTILSPOLYGON_PLACEMENT_AS_READ, &recorder).status;
                    // on several threads the calling thread's share of the pieces, and so the number
                    // of reports, varies from run to run
                    if (recorder.reports.size() < cancelAt)
                        EXPECT_EQ(UTILSPOLYGON_OK, status);
                    else
                    {
                        EXPECT_EQ(UTILSPOLYGON_CANCELLED, status);
                        // Record goes on storing after it has cancelled, so a further report would
                        // make the size larger than cancelAt.
                        EXPECT_EQ(cancelAt, recorder.reports.size()) << "no report after the cancel";
                    }
                }
            }
}

TEST_F(ProgressFiles, PlaneSearchReportsEachStepAndCancelsBetweenThem)
{
    const Fixture& fixture = Fixtures().front();
    // One mesh serves every search below, finished or cancelled, on all the thread counts.
    utilspolygon_mesh* mesh = nullptr;
    ASSERT_EQ(UTILSPOLYGON_OK,
              utilspolygon_load_bytes(fixture.bytes.data(), static_cast<int64_t>(fixture.bytes.size()),
                                      nullptr, &mesh, nullptr));
    for (const int32_t threads : kThreadCounts)
    {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        utilspolygon_plane_options options = utilspolygon_plane_options_default();
        options.threads = threads;
        options.max_planes = -1;
        utilspolygon_planes* plain = nullptr;
        ASSERT_EQ(UTILSPOLYGON_OK, utilspolygon_find_planes(mesh, &options, &plain, nullptr));
        Recorder recorder;
        // Not const, because the cancel loop below points `user` at a new recorder for each
        // search.
        utilspolygon_progress progress{Record, &recorder};
        utilspolygon_planes* watched = nullptr;
        ASSERT_EQ(UTILSPOLYGON_OK,
                  utilspolygon_find_planes_with_progress(mesh, &options, &progress, &watched, nullptr));
        ExpectStages(recorder.reports, {UTILSPOLYGON_PROGRESS_PLANES});
        // Seven reports for six steps: done runs 0, 1, ... 6, with one report before the first
        // step.
        ASSERT_EQ(7u, recorder.reports.size());
        for (size_t i = 0; i < recorder.reports.size(); ++i)
            EXPECT_EQ(static_cast<int64_t>(i), recorder.reports[i].done);
        EXPECT_EQ(6, recorder.reports.back().total);
        const int64_t count = utilspolygon_planes_triangle_count(plain);
        // Must stop the test on a mismatch, since the memcmp below reads `count` entries from both
        // results; the plane counts guard the table in the same way.
        ASSERT_EQ(count, utilspolygon_planes_triangle_count(watched));
        EXPECT_EQ(0, std::memcmp(utilspolygon_planes_index(plain), utilspolygon_planes_index(watched),
                                 static_cast<size_t>(count) * sizeof(int32_t)));
        ASSERT_EQ(utilspolygon_planes_count(plain), utilspolygon_planes_count(watched));
        EXPECT_EQ(0, std::memcmp(utilspolygon_planes_table(plain), utilspolygon_planes_table(watched),
                                 static_cast<size_t>(utilspolygon_planes_count(plain)) *
                                     sizeof(utilspolygon_plane)));
        utilspolygon_planes_free(plain);
        utilspolygon_planes_free(watched);

        // Goes up to the last report, so a cancel at done 6 of 6 must still discard the finished
        // result.
        for (size_t cancelAt = 1; cancelAt <= 7; ++cancelAt)
        {
            SCOPED_TRACE("cancelled at report " + std::to_string(cancelAt));
            Recorder cancelling;
            cancelling.cancelAt = cancelAt;
            progress.user = &cancelling;
            // Starts as a non-null pointer that is never followed, so the null check below proves
            // that the cancelled call wrote to it.
            utilspolygon_planes* planes = reinterpret_cast<utilspolygon_planes*>(&cancelling);
            utilspolygon_error error;
            EXPECT_EQ(UTILSPOLYGON_CANCELLED,
                      utilspolygon_find_planes_with_progress(mesh, &options, &progress, &planes, &error));
            EXPECT_EQ(nullptr, planes);
            EXPECT_EQ(UTILSPOLYGON_CANCELLED, error.code);
            EXPECT_EQ(cancelAt, cancelling.reports.size());
        }
    }
    utilspolygon_mesh_free(mesh);
}

TEST_F(ProgressFiles, TheCxxLayerCancelsOnFalseAndRethrowsWhatTheCallbackThrows)
{
    const Fixture& fixture = Fixtures().front();
    for (const int32_t threads : {1, 4})
    {
        UtilsPolygon::LoadOptions options;
        options.threads = threads;
        // A plain counter is enough, because the callback runs on the calling thread.
        int64_t reports = 0;
        options.progress = [&](UtilsPolygon::ProgressStage, int64_t, int64_t)
        {
            ++reports;
            return true;
        };
        // Kept for the plane searches further down; the cancelled and throwing loads go to other
        // results.
        UtilsPolygon::LoadResult loaded = UtilsPolygon::LoadFromFile(fixture.path.string(), options);
        ASSERT_TRUE(loaded.Ok()) << loaded.error.message;
        EXPECT_LT(2, reports);

        // Lets every read report pass and returns false at the first decode report, so the cancel
        // comes once the reading has ended.
        options.progress = [](UtilsPolygon::ProgressStage stage, int64_t, int64_t)
        { return stage != UtilsPolygon::ProgressStage::Decode; };
        const UtilsPolygon::LoadResult cancelled = UtilsPolygon::LoadFromFile(fixture.path.string(), options);
        EXPECT_EQ(UtilsPolygon::Status::Cancelled, cancelled.error.code);
        EXPECT_FALSE(cancelled.mesh);
        EXPECT_STREQ("cancelled", UtilsPolygon::StatusName(cancelled.error.code));

        // The opening report has done 0 and passes, so the exception leaves the callback when work
        // is already under way. It must reach the caller as a std::runtime_error and not as a
        // status.
        options.progress = [](UtilsPolygon::ProgressStage, int64_t done, int64_t) -> bool
        {
            if (done > 0)
                throw std::runtime_error("stop here");
            return true;
        };
        EXPECT_THROW(UtilsPolygon::LoadFromFile(fixture.path.string(), options), std::runtime_error);

        UtilsPolygon::PlaneOptions planeOptions;
        planeOptions.threads = threads;
        std::vector<int64_t> steps;
        planeOptions.progress = [&](UtilsPolygon::ProgressStage stage, int64_t done, int64_t)
        {
            EXPECT_EQ(UtilsPolygon::ProgressStage::Planes, stage);
            // Stored before the answer is given, so the step that cancels is in the list: 0, 1 and
            // 2 return true, 3 returns false, and no 4 may follow.
            steps.push_back(done);
            return done < 3;
        };
        const UtilsPolygon::PlanesResult planes = UtilsPolygon::FindPlanes(loaded.mesh, planeOptions);
        EXPECT_EQ(UtilsPolygon::Status::Cancelled, planes.error.code);
        EXPECT_EQ((std::vector<int64_t>{0, 1, 2, 3}), steps);
        // The body has no return statement, so without the written bool the lambda would return
        // void. This one throws at the very first report.
        planeOptions.progress = [](UtilsPolygon::ProgressStage, int64_t, int64_t) -> bool
        { throw std::logic_error("no planes today"); };
        EXPECT_THROW(UtilsPolygon::FindPlanes(loaded.mesh, planeOptions), std::logic_error);
    }
}
