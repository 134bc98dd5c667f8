// Film files: the raw accumulation of a film, saved so that a later render can resume it or the
// films of several render nodes can be added into one image.
//
// Layout, every number 4 bytes little-endian, no gaps:
//   "TAV_FILMv1" and a zero byte (11 bytes); node, base sampling offset, sampling offset
//   (unsigned); width, height, cx0, cx1, cy0, cy1, image pass count N, auxiliary pass count A
//   (signed); then per pass (N image passes, then A auxiliary ones), rows top to bottom, columns
//   left to right, one record of red, green, blue, alpha and weight as single-precision floats.
//
// A film file is outside input: the header is checked against this film before anything of it is
// used, and the file must be exactly as long as its header promises before a record is read.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <mutex>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/environment/environment.h"
#include "core/film/color_output.h"
#include "core/film/image_film.h"
#include "core/foundation/file.h"
#include "core/foundation/logger.h"
#include "core/foundation/platform/platform.h"
#include "core/foundation/progress_bar.h"
#include "core/foundation/session.h"

namespace tavrosa
{

namespace
{

constexpr char filmMagic[] = "TAV_FILMv1";   // stored with its zero byte
constexpr std::size_t filmMagicSize = 11;
constexpr std::size_t filmHeaderSize = 55;
constexpr std::size_t filmRecordSize = 20;

static_assert(sizeof(filmMagic) == filmMagicSize, "the magic is stored with its zero byte");
// The sizes hold on every target, 32-bit Windows included: the fields are 4-byte numbers.
static_assert(filmHeaderSize == filmMagicSize + 3 * sizeof(std::uint32_t) + 8 * sizeof(std::int32_t) &&
                  sizeof(unsigned int) == 4 && sizeof(int) == 4,
              "film file header: the magic, three unsigned and eight signed 4-byte numbers");
static_assert(filmRecordSize == 5 * sizeof(float) && sizeof(float) == 4,
              "film file records: red, green, blue, alpha and weight as 4-byte floats");

void putLE32(std::string &s, std::uint32_t v)
{
	const char b[4] = {static_cast<char>(v & 0xffu), static_cast<char>((v >> 8) & 0xffu),
	                   static_cast<char>((v >> 16) & 0xffu), static_cast<char>((v >> 24) & 0xffu)};
	s.append(b, 4);
}
void putLE32(std::string &s, int v) { putLE32(s, static_cast<std::uint32_t>(v)); }
void putLE32(std::string &s, float v)
{
	std::uint32_t bits;
	std::memcpy(&bits, &v, 4);
	putLE32(s, bits);
}

std::uint32_t getU32(const unsigned char *b)
{
	return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
	       (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}
std::int32_t getI32(const unsigned char *b)
{
	const std::uint32_t u = getU32(b);
	std::int32_t s;
	std::memcpy(&s, &u, 4);
	return s;
}
float getF32(const unsigned char *b)
{
	const std::uint32_t u = getU32(b);
	float f;
	std::memcpy(&f, &u, 4);
	return f;
}

// Logs what an operation does and shows it as the progress bar's tag until the operation ends.
class announce_t
{
public:
	announce_t(progressBar_t *bar, const std::string &text) : pb(bar)
	{
		tavLog.out(VL_INFO) << text << std::endl;
		if(pb)
		{
			savedTag = pb->getTag();
			pb->setTag(text);
		}
	}
	announce_t(const announce_t &) = delete;
	announce_t &operator=(const announce_t &) = delete;
	~announce_t()
	{
		if(pb) pb->setTag(savedTag);
	}

private:
	progressBar_t *pb;
	std::string savedTag;
};

// file_t's byte reads and writes are its own business; a film file reads and writes whole rows
// at a time.
class rawFile_t : public file_t
{
public:
	using file_t::file_t;
	bool readBytes(unsigned char *buffer, std::size_t size) const
	{
		return read(reinterpret_cast<char *>(buffer), size);
	}
};

}  // namespace

// Where imageFilmRead takes its bytes from: a file, or a film file held in memory.
class filmFileReader_t
{
public:
	virtual ~filmFileReader_t() = default;
	// Exactly `size` bytes, or false.
	virtual bool read(unsigned char *buffer, std::size_t size) = 0;
	// Bytes left after the read position; negative when that cannot be told.
	virtual long long remaining() const = 0;
};

namespace
{

class fileReader_t : public filmFileReader_t
{
public:
	explicit fileReader_t(const rawFile_t &f) : file(f) {}
	bool read(unsigned char *buffer, std::size_t size) override { return file.readBytes(buffer, size); }
	long long remaining() const override { return file.remainingBytes(); }

private:
	const rawFile_t &file;
};

class memoryReader_t : public filmFileReader_t
{
public:
	memoryReader_t(const unsigned char *d, std::size_t s) : data(d), size(d ? s : 0) {}
	bool read(unsigned char *buffer, std::size_t n) override
	{
		if(n > size - pos) return false;
		if(n) std::memcpy(buffer, data + pos, n);
		pos += n;
		return true;
	}
	long long remaining() const override { return static_cast<long long>(size - pos); }

private:
	const unsigned char *data;
	std::size_t size;
	std::size_t pos = 0;
};

}  // namespace

bool imageFilm_t::filmPathUsable(const std::string &path)
{
	try
	{
		file_t::checkPath(path);
		return true;
	}
	catch(const std::range_error &)
	{
		tavLog.out(VL_ERROR) << "imageFilm: the film file path '" << path
		                     << "' is not valid UTF-8: no film file is loaded or saved under it" << std::endl;
		return false;
	}
}

std::string imageFilm_t::getFilmPath() const
{
	std::ostringstream node;
	node << std::setfill('0') << std::setw(4) << computerNode;
	return session.getPathImageOutput() + " - node " + node.str() + ".film";
}

bool imageFilm_t::imageFilmSave()
{
	announce_t announce(progressBar, "Saving internal ImageFilm file");
	const std::string path = getFilmPath();
	if(!filmPathUsable(path)) return false;
	const bool saved = writeFilmFile(path);
	if(saved) previousFilm = previousFilmNone;
	else if(previousFilm == previousFilmAside && !file_t::exists(path, true))
	{
		// The previous film was moved aside at init and nothing of this render replaced it: put it
		// back, so that a later resume finds its samples under the film's name.
		if(file_t::rename(path + "-previous.bak", path, false, true))
		{
			previousFilm = previousFilmRestored;
			tavLog.out(VL_WARNING) << "imageFilm: the previous film file was put back under '" << path << "'"
			                       << std::endl;
		}
		else
			tavLog.out(VL_ERROR) << "imageFilm: could not put the previous film file back under '" << path
			                     << "'; it stays under '" << path << "-previous.bak'" << std::endl;
	}
	return saved;
}

bool imageFilm_t::writeFilmFile(const std::string &path)
{
	// Check every buffer before writing anything, so that a refused save leaves the previous
	// file as it was.
	bool sizesMatch = true;
	auto checkSize = [&](const generic2DBuffer_t<pixel_t> *b) {
		if(b->getWidth() != width)
		{
			tavLog.out(VL_WARNING) << "ImageFilm saving problems, film width " << width
			                       << " different from internal 2D image width " << b->getWidth() << std::endl;
			sizesMatch = false;
		}
		else if(b->getHeight() != height)
		{
			tavLog.out(VL_WARNING) << "ImageFilm saving problems, film height " << height
			                       << " different from internal 2D image height " << b->getHeight() << std::endl;
			sizesMatch = false;
		}
	};
	for(const auto *b : passBuffers) checkSize(b);
	for(const auto *b : auxPassBuffers) checkSize(b);
	if(!sizesMatch) return false;

	// Streamed a row at a time into a temporary file of its own beside the target, which then
	// replaces the target in one rename: a failed or interrupted auto-save never destroys the film
	// saved before it, and a large film never needs a second copy of itself in memory.
	platform::fileReplacement_t file;
	std::string error;
	auto fail = [&](const std::string &why) {
		file.abandon();
		tavLog.out(VL_ERROR) << "imageFilm: could not save the film file '" << path << "': " << why << std::endl;
		return false;
	};
	if(!file.open(path, error)) return fail(error);
	auto write = [&](const std::string &b) {
		return b.empty() || std::fwrite(b.data(), 1, b.size(), file.file()) == b.size();
	};

	std::string bytes;
	try
	{
		bytes.reserve(std::max(filmHeaderSize, filmRecordSize * static_cast<std::size_t>(width)));
	}
	catch(const std::bad_alloc &)
	{
		return fail("not enough memory");
	}
	bytes.append(filmMagic, filmMagicSize);
	putLE32(bytes, static_cast<std::uint32_t>(computerNode));
	putLE32(bytes, static_cast<std::uint32_t>(baseSamplingOffset));
	putLE32(bytes, static_cast<std::uint32_t>(samplingOffset));
	putLE32(bytes, width);
	putLE32(bytes, height);
	putLE32(bytes, xStart);
	putLE32(bytes, xEnd);
	putLE32(bytes, yStart);
	putLE32(bytes, yEnd);
	putLE32(bytes, static_cast<int>(passBuffers.size()));
	putLE32(bytes, static_cast<int>(auxPassBuffers.size()));
	bool written = write(bytes);

	// A time auto-save runs while workers add samples: each row is encoded under their lock and
	// written after it.
	auto writeBuffer = [&](const generic2DBuffer_t<pixel_t> *b) {
		for(int y = 0; written && y < height; ++y)
		{
			bytes.clear();
			{
				filmCellLocks_t::rangeLock_t guard(imageMutex, 0, y, width - 1, y);
				for(int x = 0; x < width; ++x)
				{
					const pixel_t &p = (*b)(x, y);
					putLE32(bytes, p.color.R);
					putLE32(bytes, p.color.G);
					putLE32(bytes, p.color.B);
					putLE32(bytes, p.color.A);
					putLE32(bytes, p.weight);
				}
			}
			written = write(bytes);
		}
	};
	for(const auto *b : passBuffers) writeBuffer(b);
	for(const auto *b : auxPassBuffers) writeBuffer(b);
	if(!written) return fail("writing the temporary file failed");

	// The previous film was put back after an earlier failure: it becomes the backup again (and
	// comes back once more should the replacement below fail).
	if(previousFilm == previousFilmRestored && file_t::exists(path, true))
	{
		if(file_t::rename(path, path + "-previous.bak", true, true)) previousFilm = previousFilmAside;
		else tavLog.out(VL_WARNING) << "imageFilm: error during imageFilm file backup" << std::endl;
	}
	if(!file.commit(error)) return fail(error);
	return true;
}

bool imageFilm_t::imageFilmLoad(const std::string &filename)
{
	tavLog.out(VL_INFO) << "imageFilm: Loading film from: \"" << filename << std::endl;
	rawFile_t file(filename);
	if(!filmPathUsable(filename)) return false;
	if(!file.open("rb"))
	{
		tavLog.out(VL_WARNING) << "imageFilm file '" << filename << "' not found, aborting load operation" << std::endl;
		return false;
	}
	fileReader_t reader(file);
	const bool loaded = imageFilmRead(reader, filename);
	file.close();
	return loaded;
}

bool imageFilm_t::imageFilmLoadFromMemory(const unsigned char *data, std::size_t size, const std::string &name)
{
	memoryReader_t reader(data, size);
	return imageFilmRead(reader, name);
}

bool imageFilm_t::imageFilmRead(filmFileReader_t &in, const std::string &name)
{
	unsigned char header[filmHeaderSize];
	// Exactly the magic's bytes: a file without a zero byte is never read whole to find one.
	if(!in.read(header, filmMagicSize) || std::memcmp(header, filmMagic, filmMagicSize) != 0)
	{
		tavLog.out(VL_WARNING) << "imageFilm file '" << name << "' does not contain a valid Tavrosa image file"
		                       << std::endl;
		return false;
	}
	if(!in.read(header + filmMagicSize, filmHeaderSize - filmMagicSize))
	{
		tavLog.out(VL_WARNING) << "imageFilm file '" << name << "' is damaged: it ends inside its header" << std::endl;
		return false;
	}

	// Nothing of the header reaches the film before every check has passed: a refused file must
	// not, for instance, change the node number under which this film saves.
	const std::uint32_t fileNode = getU32(header + 11);
	const std::uint32_t fileBaseOffset = getU32(header + 15);
	const std::uint32_t fileOffset = getU32(header + 19);

	struct check_t
	{
		const char *prefix;
		long long expected;
		std::int32_t found;
	};
	const check_t checks[] = {
		{"imageFilm: loading/reusing film check failed. Image width, expected=", width, getI32(header + 23)},
		{"imageFilm: loading/reusing film check failed. Image height, expected=", height, getI32(header + 27)},
		{"imageFilm: loading/reusing film check failed. Border cx0, expected=", xStart, getI32(header + 31)},
		{"imageFilm: loading/reusing film check failed. Border cx1, expected=", xEnd, getI32(header + 35)},
		{"imageFilm: loading/reusing film check failed. Border cy0, expected=", yStart, getI32(header + 39)},
		{"imageFilm: loading/reusing film check failed. Border cy1, expected=", yEnd, getI32(header + 43)},
		{"imageFilm: loading/reusing film check failed. Number of render passes, expected=",
		 passes->extPassesSize(), getI32(header + 47)},
		{"imageFilm: loading/reusing film check failed. Number of auxiliar render passes, expected=",
		 passes->auxPassesSize(), getI32(header + 51)},
		// The buffers this film holds, which are those of the environment's passes unless the pass
		// set changed after the film was made.
		{"imageFilm: loading/reusing film check failed. Number of render passes, expected=",
		 static_cast<long long>(passBuffers.size()), getI32(header + 47)},
		{"imageFilm: loading/reusing film check failed. Number of auxiliar render passes, expected=",
		 static_cast<long long>(auxPassBuffers.size()), getI32(header + 51)},
	};
	for(const check_t &c : checks)
	{
		if(c.expected != c.found)
		{
			tavLog.out(VL_WARNING) << c.prefix << c.expected << ", in reused/loaded film=" << c.found << std::endl;
			return false;
		}
	}

	// The header now equals this film's own geometry, so the sizes below are small and not
	// negative; in 64 bits they cannot overflow.
	const std::uint64_t rowBytes = filmRecordSize * static_cast<std::uint64_t>(width);
	const std::uint64_t buffers = passBuffers.size() + auxPassBuffers.size();
	const std::uint64_t expected = rowBytes * static_cast<std::uint64_t>(height) * buffers;
	const long long available = in.remaining();
	if(available < 0 || static_cast<std::uint64_t>(available) != expected)
	{
		tavLog.out(VL_WARNING) << "imageFilm file '" << name << "' is damaged: " << available
		                       << " bytes of pixel records where its header promises " << expected << std::endl;
		return false;
	}

	std::vector<unsigned char> row(static_cast<std::size_t>(rowBytes));
	auto readBuffer = [&](generic2DBuffer_t<pixel_t> *b) {
		for(int y = 0; y < height; ++y)
		{
			if(!in.read(row.data(), row.size())) return false;
			const unsigned char *r = row.data();
			for(int x = 0; x < width; ++x, r += filmRecordSize)
			{
				pixel_t &p = (*b)(x, y);
				p.color.R = getF32(r);
				p.color.G = getF32(r + 4);
				p.color.B = getF32(r + 8);
				p.color.A = getF32(r + 12);
				p.weight = getF32(r + 16);
			}
		}
		return true;
	};
	bool complete = true;
	for(auto *b : passBuffers) complete = complete && readBuffer(b);
	for(auto *b : auxPassBuffers) complete = complete && readBuffer(b);
	if(!complete)
	{
		// Only a file that shrinks while it is read gets here; half a film is worth nothing.
		for(auto *b : passBuffers) b->reset();
		for(auto *b : auxPassBuffers) b->reset();
		tavLog.out(VL_WARNING) << "imageFilm file '" << name << "' could not be read to its end" << std::endl;
		return false;
	}

	computerNode = fileNode;
	baseSamplingOffset = fileBaseOffset;
	samplingOffset = fileOffset;
	return true;
}

void imageFilm_t::imageFilmLoadAllInFolder()
{
	announce_t announce(progressBar, "Loading ImageFilm files");
	resumedFromBackup = false;

	const path_t imagePath(session.getPathImageOutput());
	std::string folder = imagePath.getDirectory();
	if(folder.empty()) folder = ".";
	const std::string baseName = imagePath.getBaseName();
	const std::string ownPath = getFilmPath();
	const std::size_t ownSep = ownPath.find_last_of("\\/");
	const std::string ownName = ownSep == std::string::npos ? ownPath : ownPath.substr(ownSep + 1);

	std::vector<std::string> films;
	for(const std::string &entry : file_t::listFiles(folder))
	{
		const path_t entryPath(entry);
		const std::string full = folder + "//" + entry;
		if(entryPath.getExtension() != "film") continue;
		if(entryPath.getBaseName().compare(0, baseName.size(), baseName) != 0) continue;
		if(!file_t::exists(full, true)) continue;
		films.push_back(full);
	}
	std::sort(films.begin(), films.end());

	auto merge = [this](const std::string &path) {
		imageFilm_t loaded(width, height, xStart, yStart, *output, 1.f, filterBox, environment, false, 32,
		                   imageSpliter_t::orderLinear, false);
		loaded.setProgressBar(nullptr);
		if(!loaded.imageFilmLoad(path))
		{
			tavLog.out(VL_WARNING) << "ImageFilm: Could not load film file '" << path << "'" << std::endl;
			return false;
		}
		auto addBuffer = [this](generic2DBuffer_t<pixel_t> *to, const generic2DBuffer_t<pixel_t> *from) {
			for(int x = 0; x < width; ++x)
				for(int y = 0; y < height; ++y)
				{
					pixel_t &p = (*to)(x, y);
					const pixel_t &q = (*from)(x, y);
					p.color.R += q.color.R;
					p.color.G += q.color.G;
					p.color.B += q.color.B;
					p.color.A += q.color.A;
					p.weight += q.weight;
				}
		};
		for(std::size_t k = 0; k < passBuffers.size() && k < loaded.passBuffers.size(); ++k)
			addBuffer(passBuffers[k], loaded.passBuffers[k]);
		for(std::size_t k = 0; k < auxPassBuffers.size() && k < loaded.auxPassBuffers.size(); ++k)
			addBuffer(auxPassBuffers[k], loaded.auxPassBuffers[k]);
		samplingOffset = std::max(samplingOffset, loaded.samplingOffset);
		baseSamplingOffset = std::max(baseSamplingOffset, loaded.baseSamplingOffset);
		tavLog.out(VL_VERBOSE) << "ImageFilm: loaded film '" << path << "'" << std::endl;
		return true;
	};

	bool merged = false;
	bool ownMerged = false;
	for(const std::string &path : films)
	{
		const bool own = path.compare(path.size() - std::min(path.size(), ownName.size() + 1), std::string::npos,
		                              "/" + ownName) == 0;
		if(merge(path))
		{
			merged = true;
			ownMerged = ownMerged || own;
		}
	}
	// A render killed after init moved its film aside and before its first save replaced it (or
	// an older program's save cut short) leaves this node's film missing or damaged, and the last
	// complete film under the backup name: the resume continues from that one.
	const std::string backup = ownPath + "-previous.bak";
	if(!ownMerged && file_t::exists(backup, true))
	{
		tavLog.out(VL_WARNING) << "ImageFilm: the film file '" << ownPath
		                       << "' is missing or damaged; resuming from its backup '" << backup << "'" << std::endl;
		if(merge(backup))
		{
			merged = true;
			resumedFromBackup = true;
		}
	}
	if(merged) session.setStatusRenderResumed();
}

void imageFilm_t::imageFilmFileBackup() const
{
	announce_t announce(progressBar, "Creating backup of the previous ImageFilm file...");

	const std::string path = getFilmPath();
	if(!file_t::exists(path, true)) return;
	const std::string backup = path + "-previous.bak";
	tavLog.out(VL_VERBOSE) << "imageFilm: Creating backup of previously saved film to: \"" << backup << "\""
	                       << std::endl;
	if(!file_t::rename(path, backup, true, true))
		tavLog.out(VL_WARNING) << "imageFilm: error during imageFilm file backup" << std::endl;
}

}  // namespace tavrosa
