/*
 * Loads the tiles of one lane on a background thread. read_bundles takes bundles from a shared
 * pool in batches and reads each tile of a batch on its own thread with its slot's reader. It then
 * pushes the filled bundles in tile order onto the ready queue, and get_spots on the main thread
 * pops them, unpacks them and returns them to the pool. A failure cancels the queue through
 * stop(), and a memory failure is kept and rethrown to the main thread instead of being logged.
 */
#include "converter/pipeline/zel_file_manager.h"

#include "common/memory_failure.h"
#include "converter/app/config.h"
#include "converter/app/logger.h"
#include "converter/app/timer_manager.h"

#include <algorithm>
#include <exception>
#include <utility>

ZelFileManager::ZelFileManager(const Config& run_config, TimerManager& run_timers, int lane_number,
                               std::shared_ptr<ZelBundlePool> shared_pool)
    : config(run_config), timers(run_timers), lane(lane_number),
      pool(shared_pool ? std::move(shared_pool) : make_pool(run_config))
{
}

std::shared_ptr<ZelBundlePool> ZelFileManager::make_pool(const Config& config)
{
    return std::make_shared<ZelBundlePool>(config, Batch_size, ZelBundlePool::inflate_threads(config.threads));
}

ZelFileManager::~ZelFileManager()
{
    // stop comes before join, so the reader thread meets a cancelled queue and ends rather than
    // waiting on it.
    stop();
    join();
}

void ZelFileManager::run()
{
    reader = std::thread(&ZelFileManager::read_bundles, this);
}

void ZelFileManager::stop()
{
    ready.cancel();
}

void ZelFileManager::join()
{
    if (reader.joinable())
        reader.join();
}

bool ZelFileManager::get_spots(std::vector<Spot>& spots, SpotBlock* block)
{
    timers.start(TimerName::Wait_to_read);
    std::shared_ptr<ZelBundle> bundle;
    const bool got = ready.pop(bundle);
    timers.stop(TimerName::Wait_to_read);
    if (!got) {
        // The queue ended without a tile. A kept memory failure is rethrown here on the main
        // thread, while other failures were already logged where they happened.
        memory_failure.rethrow();
        return false;
    }

    timers.start(TimerName::Pack_sequence);
    bundle->create_spots(spots, block);
    // The bundle goes back to the pool as soon as its spots are unpacked, so the loader can refill
    // it while the tile is still being processed.
    return_free_bundle(std::move(bundle));
    timers.stop(TimerName::Pack_sequence);
    return true;
}

std::shared_ptr<ZelBundle> ZelFileManager::get_free_bundle(int lane_number, int tile)
{
    std::shared_ptr<ZelBundle> bundle = pool->get();
    bundle->lane = lane_number;
    bundle->tile = tile;
    bundle->num_spots = 0;
    bundle->num_spots_known = false;
    return bundle;
}

void ZelFileManager::return_free_bundle(std::shared_ptr<ZelBundle> bundle)
{
    pool->put(std::move(bundle));
}

bool ZelFileManager::read_bundle(std::shared_ptr<ZelBundle> bundle, int slot)
{
    bool ok = false;
    try {
        ok = bundle->read_tile(pool->reader(slot));
    } catch (const std::exception& e) {
        if (!keep_memory_failure(e)) {
            log_error() << e.what();
            log_flush();
        }
    }
    // A failed tile cancels the queue, so queue_batch refuses the whole batch and get_spots
    // returns false or rethrows.
    if (!ok)
        stop();
    return ok;
}

void ZelFileManager::read_bundles()
{
    // Nothing may leave the thread: an error ends the reading as a failed tile does.
    try {
        const auto& tiles = config.tiles_of_lane(lane);
        const int n = static_cast<int>(tiles.size());
        // Tiles are 1-based: the batch starting at next covers tiles next + 1 to next + count, and
        // the last batch holds whatever remains.
        for (int next = 0; next < n; next += Batch_size) {
            if (!ready.wait_at_most(Queue_bound))
                return;
            std::vector<std::shared_ptr<ZelBundle>> batch;
            std::vector<std::thread> threads;
            start_batch(batch, threads, next + 1, std::min(n - next, Batch_size));
            // Every thread of the batch is joined before any bundle is queued, so tiles enter the
            // queue in order.
            for (std::thread& thread : threads)
                thread.join();
            queue_batch(batch);
            // A bundle of the batch that was not queued is released here, not pooled.
        }
        // Every tile is queued: the main thread takes them, then hears that none follows.
        ready.close();
    } catch (const std::exception& e) {
        if (!keep_memory_failure(e)) {
            log_error() << "Tile reader of lane " << lane << " failed: " << e.what();
            log_flush();
        }
        stop();
    }
}

void ZelFileManager::start_batch(std::vector<std::shared_ptr<ZelBundle>>& batch, std::vector<std::thread>& threads,
                                 int first_tile, int count)
{
    try {
        for (int i = 0; i < count && !ready.closed(); ++i) {
            batch.push_back(get_free_bundle(lane, first_tile + i));
            // Slot i gives each thread of the batch its own reader from the pool. Threads started
            // before a throw are still in threads and are joined by the caller.
            threads.emplace_back(&ZelFileManager::read_bundle, this, batch.back(), i);
        }
    } catch (const std::exception& e) {
        if (!keep_memory_failure(e)) {
            log_error() << "Could not start reading tiles of lane " << lane << ": " << e.what();
            log_flush();
        }
        stop();
    }
}

void ZelFileManager::queue_batch(const std::vector<std::shared_ptr<ZelBundle>>& batch)
{
    // After a failure in the batch the queue is cancelled and refuses them all.
    for (const auto& bundle : batch)
        if (!ready.push(bundle))
            break;
}

bool ZelFileManager::keep_memory_failure(const std::exception& error)
{
    if (!is_memory_failure(error))
        return false;
    // std::current_exception needs an active handler, and every caller calls this from inside a
    // catch block.
    memory_failure.keep(std::current_exception());
    return true;
}
