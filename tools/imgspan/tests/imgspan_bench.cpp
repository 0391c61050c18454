// Table build from an extents file of 16,371 extents: the largest table
// of 64-byte records that the buffer takes.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "imgspan.h"

// Times building one full table from a file into a reused buffer.
static void BM_TableFromFile(benchmark::State &state)
{
	char path[] = "/tmp/imgspan-bench-XXXXXX";
	int fd = mkstemp(path);
	if (fd < 0) {
		state.SkipWithError("mkstemp");
		return;
	}
	FILE *f = fdopen(fd, "w+");
	for (unsigned long long i = 0; i < 16371; i++)
		fprintf(f, "%llu %llu 512 0\n", i * 512, (i % 10) * 512);
	fflush(f);

	std::vector<unsigned char> buf(ioctl_buf_size);
	table_build t;
	for (auto _ : state) {
		// The file is reread and the header rebuilt on every pass, so each pass starts from an
		// empty table.
		rewind(f);
		dm_ioctl_init(buf.data(), "bench", ioctl_buf_size);
		table_begin(&t, buf.data(), "/dev/mmcblk0p1");
		if (table_read(&t, f) < 0 || t.count != 16371) {
			state.SkipWithError("table build failed");
			break;
		}
		table_finish(&t);
		benchmark::DoNotOptimize(buf.data());
	}
	// Reports extents per second alongside the time.
	state.SetItemsProcessed(state.iterations() * 16371);
	fclose(f);
	unlink(path);
}
BENCHMARK(BM_TableFromFile)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
