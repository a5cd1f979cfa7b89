/*
 * Flattens the toolkit's draw data into lists that own their vertices and indices, so the result
 * no longer refers to the toolkit's buffers.
 */
#include "ui/kit/draw_lists.hpp"

#include <imgui.h>

namespace talvane::ui::kit {

std::size_t FrameOutput::vertex_count() const {
  std::size_t n = 0;
  for (const DrawList& l : lists) n += l.vertices.size();
  return n;
}

FrameOutput frame_output(const ImDrawData& data) {
  FrameOutput out;
  out.pixels_per_point = data.FramebufferScale.x;
  // The cast drops the fraction: 100.5 points at a scale of 1.5 is 150.75, giving 150.
  out.width = static_cast<int>(data.DisplaySize.x * data.FramebufferScale.x);
  out.height = static_cast<int>(data.DisplaySize.y * data.FramebufferScale.y);
  out.lists.reserve(static_cast<std::size_t>(data.CmdListsCount));
  for (int l = 0; l < data.CmdListsCount; ++l) {
    const ImDrawList* list = data.CmdLists[l];
    DrawList copy;
    if (list->_OwnerName) copy.owner = list->_OwnerName;
    copy.vertices.reserve(static_cast<std::size_t>(list->VtxBuffer.Size));
    copy.indices.reserve(static_cast<std::size_t>(list->IdxBuffer.Size));
    for (const ImDrawVert& v : list->VtxBuffer) copy.vertices.push_back({{v.pos.x, v.pos.y}, {v.uv.x, v.uv.y}, v.col});
    // A callback other than the reset switches the painter's additive blend on until the
    // next reset (the only callbacks the painter adds).
    bool additive = false;
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      // The callback is only compared, not run; its entry yields no command but sets the blend of
      // those after it in this list.
      if (cmd.UserCallback) {
        additive = cmd.UserCallback != ImDrawCallback_ResetRenderState;
        continue;
      }
      if (cmd.ElemCount == 0) continue;
      // Must precede the loop below: the index count so far is where this command's indices will
      // start.
      copy.commands.push_back({Rect{{cmd.ClipRect.x, cmd.ClipRect.y}, {cmd.ClipRect.z, cmd.ClipRect.w}},
                               reinterpret_cast<TextureId>(cmd.TextureId), static_cast<std::uint32_t>(copy.indices.size()),
                               cmd.ElemCount, additive});
      // With VtxOffset 100, a stored index of 2 becomes 102, so commands need no vertex offset of
      // their own.
      for (unsigned i = 0; i < cmd.ElemCount; ++i) copy.indices.push_back(cmd.VtxOffset + list->IdxBuffer[cmd.IdxOffset + i]);
    }
    out.lists.push_back(std::move(copy));
  }
  return out;
}

}  // namespace talvane::ui::kit
