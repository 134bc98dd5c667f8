/*
 * Takes finished pixels to one of two places: an image handler that collects them until a flush
 * writes the files, or a float buffer owned by the caller. While pixels arrive, putPixel only
 * stores them; imageOutput_t::flush later derives every file name from fname and calls the two
 * save helpers, then writes the logs. Both outputs return true for every pixel, so neither asks
 * the film to stop. An image output without a handler drops its pixels, yet its flush still writes
 * the logs that are switched on.
 */
#include "core/film/color_output.h"

#include "core/film/image_handler.h"
#include "core/foundation/file.h"
#include "core/foundation/logger.h"
#include "core/foundation/session.h"

namespace tavrosa
{

imageOutput_t::imageOutput_t(imageHandler_t *handle, const std::string &name, int bx, int by)
	: handler(handle), fname(name), offsetX(static_cast<float>(bx)), offsetY(static_cast<float>(by))
{
	// The film, photon-map and log files are named after this path and written while the render
	// runs, where an exception would stop the program: a path no file call could take is refused
	// here, on the caller's thread, with the range error those calls raise.
	file_t::checkPath(name);
	const path_t file(name);
	// The empty extension drops the image's own, so "out/scene.png" becomes the base "out/scene".
	const path_t base(file.getDirectory(), file.getBaseName(), "");
	session.setPathImageOutput(base.getFullPath());
}

imageOutput_t::imageOutput_t() : handler(nullptr), offsetX(0.f), offsetY(0.f) {}

imageOutput_t::~imageOutput_t() = default;

bool imageOutput_t::putPixel(int, int x, int y, const renderPasses_t *, const std::vector<colorA_t> &colExtPasses,
                             bool alpha)
{
	if(!handler) return true;
	// The offset places the film inside a larger image: x = 10 with bx = 100 is stored at 110. The
	// sum is formed in float, which is exact for whole numbers up to 2^24, and the cast cuts
	// towards zero.
	const int px = static_cast<int>(static_cast<float>(x) + offsetX);
	const int py = static_cast<int>(static_cast<float>(y) + offsetY);
	for(std::size_t i = 0; i < colExtPasses.size(); ++i)
	{
		colorA_t c = colExtPasses[i];
		// Only the first colour is made opaque; the other passes keep the alpha they came with.
		if(i == 0 && !alpha) c.A = 1.f;
		handler->putPixel(px, py, c, static_cast<int>(i));
	}
	return true;
}

bool imageOutput_t::putPixel(int, int x, int y, const renderPasses_t *, int idx, const colorA_t &color, bool alpha)
{
	if(!handler) return true;
	const int px = static_cast<int>(static_cast<float>(x) + offsetX);
	const int py = static_cast<int>(static_cast<float>(y) + offsetY);
	colorA_t c = color;
	// A negative index is treated like 0 here, but reaches the handler unchanged.
	if(idx <= 0 && !alpha) c.A = 1.f;
	handler->putPixel(px, py, c, idx);
	return true;
}

void imageOutput_t::flush(int numView, const renderPasses_t *renderPasses)
{
	// Split at the last separator, then the file name at its last dot; the directory keeps its
	// separator so that the pieces join back by plain concatenation.
	const std::size_t sep = fname.find_last_of("\\/");
	// With "out/v1.2/scene.png" this gives "out/v1.2/", "scene" and ".png"; searching for the dot
	// only after the separator keeps a dotted directory from being cut.
	const std::string directory = sep == std::string::npos ? std::string() : fname.substr(0, sep + 1);
	const std::string fileName = sep == std::string::npos ? fname : fname.substr(sep + 1);
	const std::size_t dot = fileName.rfind('.');
	std::string baseName = dot == std::string::npos ? fileName : fileName.substr(0, dot);
	const std::string extension = dot == std::string::npos ? std::string() : fileName.substr(dot);

	// A view that was never created has no name; it is then written without a view suffix.
	const std::vector<std::string> &viewNames = renderPasses->view_names;
	const std::string viewName =
	    numView >= 0 && static_cast<std::size_t>(numView) < viewNames.size() ? viewNames[static_cast<std::size_t>(numView)]
	                                                                         : std::string();
	// Added to the base rather than to one file name, so the pass images and the logs of a view
	// both carry it: "scene (view left) [pass X].png" and "scene (view left)_log.txt".
	if(!viewName.empty()) baseName += " (view " + viewName + ")";
	const auto nameWith = [&](const std::string &suffix) { return directory + baseName + suffix + extension; };

	if(handler && handler->isMultiLayer())
	{
		// The plain name carries no view suffix, so only view 0 writes it; otherwise each later
		// view would overwrite it.
		if(numView == 0) saveImageFile(fname, 0);
		const std::string multiName = nameWith(" [multilayer]");
		saveImageFileMultiChannel(multiName, renderPasses);
		tavLog.setImagePath(multiName);
	}
	else if(handler)
	{
		// With one pass and one view the plain file already holds everything, and no suffixed copy
		// is written.
		const bool severalImages = renderPasses->extPassesSize() >= 2 || viewNames.size() >= 2;
		for(int i = 0; i < renderPasses->extPassesSize(); ++i)
		{
			const std::string passWord =
			    renderPasses->intPassTypeStringFromType(renderPasses->intPassTypeFromExtPassIndex(i));
			if(numView == 0 && i == 0)
			{
				saveImageFile(fname, 0);
				tavLog.setImagePath(fname);
			}
			if(passWord != "not found" && severalImages)
			{
				const std::string passName = nameWith(" [pass " + passWord + "]");
				saveImageFile(passName, i);
				// Replaces the path set for the plain file just above, so the log refers to the
				// suffixed image whenever both exist.
				if(i == 0) tavLog.setImagePath(passName);
			}
		}
	}

	// The logs come after the images because the branches above set the image path in the logger.
	if(tavLog.getSaveLog()) tavLog.saveTxtLog(directory + baseName + "_log.txt");
	if(tavLog.getSaveHTML()) tavLog.saveHtmlLog(directory + baseName + "_log.html");
	if(tavLog.getSaveStats()) tavLog.statsSaveToFile(directory + baseName + "_stats.csv", true);
}

std::string imageOutput_t::getDenoiseParams() const { return handler ? handler->getDenoiseParams() : std::string(); }

void imageOutput_t::saveImageFile(std::string name, int imgIndex)
{
	if(handler && !handler->saveToFile(name, imgIndex))
		tavLog.out(VL_ERROR) << "ImageOutput: could not save image file '" << name << "'" << std::endl;
}

void imageOutput_t::saveImageFileMultiChannel(std::string name, const renderPasses_t *renderPasses)
{
	if(handler && !handler->saveToFileMultiChannel(name, renderPasses))
		tavLog.out(VL_ERROR) << "ImageOutput: could not save image file '" << name << "'" << std::endl;
}

memoryIO_t::memoryIO_t(int sx, int sy, float *iMem) : sizex(sx), sizey(sy), imageMem(iMem) {}

memoryIO_t::~memoryIO_t() = default;

bool memoryIO_t::writePixel(int x, int y, const colorA_t &c, bool alpha)
{
	if(!imageMem || x < 0 || y < 0 || x >= sizex || y >= sizey)
	{
		if(!reportedOutside)
		{
			// One warning per output is enough; without the flag each pixel outside would log a
			// line.
			reportedOutside = true;
			tavLog.out(VL_WARNING) << "MemoryIO: pixel (" << x << ", " << y << ") lies outside the " << sizex << " x "
			                       << sizey << " buffer; pixels outside it are ignored." << std::endl;
		}
		return true;  // a smaller buffer is not a reason to stop the render
	}
	// Four floats per pixel, row after row: in a buffer 640 wide, pixel (3, 2) starts at (2 * 640
	// + 3) * 4 = 5132. Widening before the multiplication keeps large images from overflowing int.
	float *p = imageMem + (static_cast<std::size_t>(y) * static_cast<std::size_t>(sizex) + static_cast<std::size_t>(x)) * 4u;
	p[0] = c.R;
	p[1] = c.G;
	p[2] = c.B;
	p[3] = alpha ? c.A : 1.f;
	return true;
}

bool memoryIO_t::putPixel(int, int x, int y, const renderPasses_t *, const std::vector<colorA_t> &colExtPasses,
                          bool alpha)
{
	// Without this test an empty list would be read at position 0.
	if(colExtPasses.empty()) return true;
	return writePixel(x, y, colExtPasses[0], alpha);
}

bool memoryIO_t::putPixel(int, int x, int y, const renderPasses_t *, int, const colorA_t &color, bool alpha)
{
	return writePixel(x, y, color, alpha);
}

}  // namespace tavrosa
