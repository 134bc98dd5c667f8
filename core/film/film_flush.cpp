// The film's flush: the finished pixels of a view, with the render information and the badge, to
// the main and the second output.

#include <cmath>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "core/environment/environment.h"
#include "core/film/color_output.h"
#include "core/film/image_film.h"
#include "core/film/render_info.h"
#include "core/foundation/logger.h"
#include "core/foundation/progress_bar.h"
#include "core/foundation/session.h"
#include "core/foundation/timer.h"

namespace tavrosa
{

namespace
{

bool isAbsoluteIndexPass(intPassTypes_t t)
{
	return t == intPassObjIndexAbs || t == intPassObjIndexAutoAbs || t == intPassMatIndexAbs ||
	       t == intPassMatIndexAutoAbs;
}

float clampUnit(float a) { return a < 0.f ? 0.f : (a > 1.f ? 1.f : a); }

// Flushes an output with the message as the progress bar's tag meanwhile.
void flushOutput(colorOutput_t *out, int numView, const renderPasses_t *passes, progressBar_t *pb,
                 const std::string &message)
{
	tavLog.out(VL_INFO) << message << std::endl;
	if(!pb)
	{
		out->flush(numView, passes);
		return;
	}
	const std::string saved = pb->getTag();
	pb->setTag(message);
	out->flush(numView, passes);
	pb->setTag(saved);
}

}  // namespace

colorA_t imageFilm_t::finishedColor(const pixel_t &p, intPassTypes_t type, bool others)
{
	if(type == intPassDebugAASamples) return colorA_t(p.weight, p.weight, p.weight, p.weight);
	if(isAbsoluteIndexPass(type))
	{
		colorA_t c = p.normalized();
		c.R = std::ceil(c.R);
		c.G = std::ceil(c.G);
		c.B = std::ceil(c.B);
		c.A = std::ceil(c.A);
		return c;
	}
	return others ? p.normalized() : colorA_t(0.f, 0.f, 0.f, 0.f);
}

colorA_t imageFilm_t::outputColor(colorA_t c, colorSpaces_t space, float gamma, bool premultiplied)
{
	if(c.R < 0.f) c.R = 0.f;
	if(c.G < 0.f) c.G = 0.f;
	if(c.B < 0.f) c.B = 0.f;
	c.ColorSpace_from_linearRGB(space, gamma);
	if(premultiplied)
	{
		c.R *= c.A;
		c.G *= c.A;
		c.B *= c.A;
	}
	c.A = clampUnit(c.A);
	return c;
}

void imageFilm_t::flush(int numView, int flags, colorOutput_t *out)
{
	const bool finished = session.renderFinished();
	// During the render the auto-saves flush from finishArea, which already holds the lock.
	std::unique_lock<std::mutex> lock(outputMutex, std::defer_lock);
	if(finished)
	{
		lock.lock();
		tavLog.out(VL_INFO) << "imageFilm: Flushing buffer (View number " << numView << ")..." << std::endl;
	}

	colorOutput_t *main = out ? out : output;
	// A film made without an environment has no second output.
	colorOutput_t *second = environment ? environment->getOutput2() : nullptr;
	if(main && main->isPreview()) second = nullptr;
	// One object as both outputs gets the pixels once, with the second output's settings.
	if(main && main == second) main = nullptr;
	const bool mainImage = main && main->isImageOutput();
	const bool secondImage = second && second->isImageOutput();

	std::stringstream badgeText;
	writeRenderInformation(badgeText, width, height, finished);
	tavLog.setRenderInfo(badgeText.str());
	std::stringstream logText;
	logText << badgeText.str();

	std::string denoise;
	if(output && output->isImageOutput()) denoise = " " + output->getDenoiseParams();
	else if(secondImage) denoise = " " + second->getDenoiseParams();

	if(tavLog.getDrawRenderSettings()) badgeText << " | " << tavLog.getRenderSettings();
	if(tavLog.getDrawAANoiseSettings()) badgeText << "\n" << tavLog.getAANoiseSettings();
	badgeText << denoise;
	logText << " | " << tavLog.getRenderSettings() << "\n" << tavLog.getAANoiseSettings() << denoise;

	const bool useBadge = tavLog.getUseParamsBadge();
	if(useBadge && (mainImage || secondImage)) drawRenderSettings(badgeText);

	if(finished)
	{
		const std::string rule(80, '-');
		tavLog.out(VL_PARAMS) << rule << std::endl;
		std::string line;
		std::istringstream lines(logText.str());
		while(std::getline(lines, line))
			if(!line.empty()) tavLog.out(VL_PARAMS) << line << std::endl;
		tavLog.out(VL_PARAMS) << rule << std::endl;
	}

	// Photon workers may still be adding density samples (an auto-save): the count is read under
	// their lock, once, and every row of the buffer below likewise.
	float densityFactor = 0.f;
	if(densityEstimation)
	{
		std::lock_guard<std::mutex> guard(densityMutex);
		if(densityBuffer && densitySampleCount > 0)
			densityFactor = static_cast<float>(width) * static_cast<float>(height) / static_cast<float>(densitySampleCount);
	}

	// The badge height comes from the logger, which keeps it positive; a negative offset would
	// write above the image.
	const int badgeRows = tavLog.getBadgeHeight() > 0 ? tavLog.getBadgeHeight() : 0;
	const int offMain = mainImage && tavLog.isParamsBadgeTop() ? badgeRows : 0;
	const int offSecond = secondImage && tavLog.isParamsBadgeTop() ? badgeRows : 0;

	const std::size_t numExt = passBuffers.size();
	std::vector<colorA_t> colExtPasses(numExt, colorA_t(0.f, 0.f, 0.f, 0.f));
	std::vector<colorA_t> colExtPasses2(second ? numExt : 0, colorA_t(0.f, 0.f, 0.f, 0.f));
	std::vector<intPassTypes_t> types(numExt);
	for(std::size_t i = 0; i < numExt; ++i) types[i] = passes->intPassTypeFromExtPassIndex(static_cast<int>(i));

	// An auto-save flushes while workers still add samples: each row is copied under the
	// accumulation and density locks and written after them.
	const std::size_t rowLength = static_cast<std::size_t>(width);
	std::vector<pixel_t> row(rowLength * numExt);
	std::vector<color_t> densityRow(densityFactor > 0.f ? rowLength : 0);
	for(int y = 0; y < height; ++y)
	{
		{
			filmCellLocks_t::rangeLock_t guard(imageMutex, 0, y, width - 1, y);
			for(std::size_t i = 0; i < numExt; ++i)
				for(int x = 0; x < width; ++x) row[i * rowLength + static_cast<std::size_t>(x)] = (*passBuffers[i])(x, y);
		}
		if(!densityRow.empty())
		{
			std::lock_guard<std::mutex> guard(densityMutex);
			for(int x = 0; x < width; ++x) densityRow[static_cast<std::size_t>(x)] = (*densityBuffer)(x, y);
		}
		for(int x = 0; x < width; ++x)
		{
			for(std::size_t i = 0; i < numExt; ++i)
			{
				const pixel_t &p = row[i * rowLength + static_cast<std::size_t>(x)];
				colorA_t value = finishedColor(p, types[i], (flags & 1) != 0);
				if(i == 0 && (flags & 2) && densityFactor > 0.f)
				{
					const color_t &d = densityRow[static_cast<std::size_t>(x)];
					value.R += d.R * densityFactor;
					value.G += d.G * densityFactor;
					value.B += d.B * densityFactor;
				}
				if(second)
					colExtPasses2[i] = outputColor(value, output2ColorSpace, output2Gamma, i == 0 && premultiply2);
				colExtPasses[i] = outputColor(value, outputColorSpace, outputGamma, i == 0 && premultiply);
			}
			if(main) main->putPixel(numView, x, y + offMain, passes, colExtPasses, true);
			if(second) second->putPixel(numView, x, y + offSecond, passes, colExtPasses2, true);
		}
	}

	if(useBadge && badgeImage)
	{
		const int rowStart = tavLog.isParamsBadgeTop() ? 0 : height;
		const int rows = badgeImage->getHeight();
		const int cols = badgeImage->getWidth() < width ? badgeImage->getWidth() : width;
		for(colorOutput_t *o : {main, second})
		{
			if(!o || !o->isImageOutput()) continue;
			for(int y = 0; y < rows; ++y)
				for(int x = 0; x < cols; ++x)
				{
					const colorA_t &b = (*badgeImage)(x, y);
					for(colorA_t &c : colExtPasses) c = colorA_t(b.R, b.G, b.B, 1.f);
					o->putPixel(numView, x, rowStart + y, passes, colExtPasses, true);
				}
		}
	}

	if(main && (finished || mainImage))
		flushOutput(main, numView, passes, progressBar, mainImage ? "Saving image files" : "Flushing output");
	if(secondImage) flushOutput(second, numView, passes, progressBar, "Saving image files");

	if(finished)
	{
		if(!output->isPreview() && (filmFileSaveLoad == 1 || filmFileSaveLoad == 2) &&
		   (output->isImageOutput() || secondImage))
			imageFilmSave();  // a failed save has logged its error; the images are written
		gTimer.stop("imagesAutoSaveTimer");
		gTimer.stop("filmAutoSaveTimer");
		tavLog.clearMemoryLog();
		lock.unlock();
		tavLog.out(VL_VERBOSE) << "imageFilm: Done." << std::endl;
	}
}

void imageFilm_t::generateDebugFacesEdges(int, int, int, int, int, int, bool, colorOutput_t *, int, colorOutput_t *,
                                          int)
{
}

void imageFilm_t::generateToonAndDebugObjectEdges(int, int, int, int, int, int, bool, colorOutput_t *, int,
                                                  colorOutput_t *, int)
{
}

}  // namespace tavrosa
