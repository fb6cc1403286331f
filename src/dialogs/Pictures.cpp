// Pictures for image controls, decoded with the system's imaging component
// into a premultiplied 32-bit bitmap so PNG transparency survives painting.
#include "dialogs/ControlKinds.h"

#include "common/Com.h"
#include "common/Files.h"

#include <wincodec.h>

namespace qv::dialogs::detail {

// Returns a top-down 32-bit premultiplied BGRA DIB section that the caller owns, or nullptr on any
// failure; only the image's first frame is decoded.
HBITMAP DecodePicture(const uint8_t* bytes, size_t size) {
  // Inputs under 4 bytes or over 256 MiB are refused, which also keeps the DWORD size cast below
  // exact.
  if (!bytes || size < 4 || size > (256u << 20)) return nullptr;
  ComScope com;
  ComPtr<IWICImagingFactory> factory;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                              reinterpret_cast<void**>(factory.put()))))
    return nullptr;
  ComPtr<IWICStream> stream;
  if (FAILED(factory->CreateStream(stream.put())) ||
      FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(bytes), static_cast<DWORD>(size))))
    return nullptr;
  ComPtr<IWICBitmapDecoder> decoder;
  if (FAILED(factory->CreateDecoderFromStream(stream.p, nullptr, WICDecodeMetadataCacheOnDemand, decoder.put())))
    return nullptr;
  ComPtr<IWICBitmapFrameDecode> frame;
  if (FAILED(decoder->GetFrame(0, frame.put()))) return nullptr;
  ComPtr<IWICFormatConverter> converter;
  if (FAILED(factory->CreateFormatConverter(converter.put())) ||
      FAILED(converter->Initialize(frame.p, GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 0,
                                   WICBitmapPaletteTypeCustom)))
    return nullptr;
  UINT width = 0, height = 0;
  // The 16384 cap bounds the buffer: 16384 × 16384 × 4 is 2^30 bytes, still within the UINT size
  // passed to CopyPixels.
  if (FAILED(converter->GetSize(&width, &height)) || width == 0 || height == 0 || width > 16384 || height > 16384)
    return nullptr;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = static_cast<LONG>(width);
  // A negative height makes the DIB top-down, the row order in which CopyPixels writes.
  info.bmiHeader.biHeight = -static_cast<LONG>(height);
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap) return nullptr;
  if (FAILED(converter->CopyPixels(nullptr, width * 4, width * height * 4, static_cast<BYTE*>(bits)))) {
    // A failed copy frees the section so no GDI object is left behind.
    DeleteObject(bitmap);
    return nullptr;
  }
  return bitmap;
}

HBITMAP DecodePictureFile(const std::wstring& path) {
  try {
    const std::string bytes = ReadWholeFile(path);
    return DecodePicture(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  } catch (const Error&) {
    return nullptr;
  }
}

HBITMAP DecodeStoredPicture(const std::vector<uint8_t>& data) {
  // A length-prefixed class name, then the image; some classes put the
  // image's size in four bytes before it.
  if (data.empty()) return nullptr;
  // data[0] is the class name's length: a length of 8 puts the image at offset 9, or at 13 when a
  // four-byte size precedes it, tried in that order.
  const size_t start = 1 + static_cast<size_t>(data[0]);
  for (size_t skip : {size_t{0}, size_t{4}})
    if (start + skip < data.size())
      if (HBITMAP bitmap = DecodePicture(data.data() + start + skip, data.size() - start - skip)) return bitmap;
  return nullptr;
}

}  // namespace qv::dialogs::detail
