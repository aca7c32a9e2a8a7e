#include "gui/qt/glview.h"

#include <GL/gl.h>

#include <QOffscreenSurface>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QPointer>
#include <QTimer>
#include <cmath>
#include <cstring>

#include "gui/qt/paint.h"
#include "gui/qt/qtlayer_p.h"

#ifndef GL_TEXTURE_RECTANGLE
#define GL_TEXTURE_RECTANGLE 0x84F5
#endif
#ifndef GL_UNSIGNED_INT_8_8_8_8_REV
#define GL_UNSIGNED_INT_8_8_8_8_REV 0x8367
#endif
#ifndef GL_BGRA
#define GL_BGRA 0x80E1
#endif
#ifndef GL_CLAMP_TO_EDGE
#define GL_CLAMP_TO_EDGE 0x812F
#endif

namespace {

bool HasExtension(const char* list, const char* name) {
  if (!list) return false;
  const size_t n = strlen(name);
  for (const char* p = strstr(list, name); p; p = strstr(p + 1, name))
    if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == 0)) return true;
  return false;
}

void ClearErrors() {
  for (int i = 0; i < 32 && glGetError() != GL_NO_ERROR; ++i) {
  }
}

class LQtGLView : public QOpenGLWidget {
 public:
  LQtGLViewClient* client;
  int iState = 0;
  GLuint uTexture = 0;
  bool bRectangle = false;
  int iTexW = 0, iTexH = 0;
  bool bRendered = false;

  LQtGLView(QWidget* parent, LQtGLViewClient* c) : QOpenGLWidget(parent), client(c) {
    // Mouse events belong to the view below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setProperty(kLQtOwnPaintProperty, true);
    // One textured quad: no depth buffer to clear at every frame.
    QSurfaceFormat f = format();
    f.setDepthBufferSize(0);
    f.setStencilBufferSize(0);
    setFormat(f);
  }
  ~LQtGLView() override {
    if (uTexture && context()) {
      makeCurrent();
      glDeleteTextures(1, &uTexture);
      doneCurrent();
    }
  }

 protected:
  void initializeGL() override {
    QOpenGLContext* ctx = context();
    if (!ctx || !ctx->isValid()) {
      Fail();
      return;
    }
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glEnable(GL_TEXTURE_2D);
    glClearColor(0, 0, 0, 0);
    ClearErrors();
    const char* ext = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (HasExtension(ext, "GL_EXT_texture_rectangle") || HasExtension(ext, "GL_ARB_texture_rectangle")) {
      glGenTextures(1, &uTexture);
      glBindTexture(GL_TEXTURE_RECTANGLE, uTexture);
      if (glGetError() == GL_NO_ERROR) bRectangle = true;
      else if (uTexture) glDeleteTextures(1, &uTexture), uTexture = 0;
      ClearErrors();
    }
    if (!bRectangle) {
      glGenTextures(1, &uTexture);
      glBindTexture(GL_TEXTURE_2D, uTexture);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      if (glGetError() != GL_NO_ERROR || !uTexture) {
        if (uTexture) glDeleteTextures(1, &uTexture);
        uTexture = 0;
        Fail();
        return;
      }
    }
    iState = 1;
  }

  void resizeGL(int w, int h) override { glViewport(0, 0, w, h ? h : 1); }

  void paintGL() override {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    if (iState != 1) return;
    bRendered = true;
    const int vw = width(), vh = height();
    const unsigned char* rows = nullptr;
    int pw = 0, ph = 0, stride = 0;
    float x = 0, y = 0, w = 0, h = 0;
    if (!client->GLBeginPicture(vw, vh, rows, pw, ph, stride, x, y, w, h)) return;
    const GLenum target = bRectangle ? GL_TEXTURE_RECTANGLE : GL_TEXTURE_2D;
    glDisable(bRectangle ? GL_TEXTURE_2D : GL_TEXTURE_RECTANGLE);
    glEnable(target);
    glBindTexture(target, uTexture);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, stride / 4);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    float s, t;
    if (bRectangle) {
      if (iTexW != pw || iTexH != ph) {
        glTexImage2D(target, 0, GL_RGBA, pw, ph, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
        iTexW = pw;
        iTexH = ph;
      }
      s = static_cast<float>(pw);
      t = static_cast<float>(ph);
    } else {
      int n = 1;
      while (n < pw || n < ph) n <<= 1;
      if (iTexW != n) {
        glTexImage2D(target, 0, GL_RGBA, n, n, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
        iTexW = iTexH = n;
      }
      s = static_cast<float>(pw) / static_cast<float>(n);
      t = static_cast<float>(ph) / static_cast<float>(n);
    }
    glTexSubImage2D(target, 0, 0, 0, pw, ph, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, rows);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    client->GLEndPicture();
    glColor3f(1, 1, 1);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, vw, vh, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(x, y);
    glTexCoord2f(s, 0);
    glVertex2f(x + w, y);
    glTexCoord2f(s, t);
    glVertex2f(x + w, y + h);
    glTexCoord2f(0, t);
    glVertex2f(x, y + h);
    glEnd();
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glBindTexture(target, 0);
    glDisable(target);
    glEnable(GL_TEXTURE_2D);
  }

 public:
  bool Read(std::vector<unsigned char>& rows, int& w, int& h) {
    if (iState != 1 || !bRendered || !context()) return false;
    const qreal dpr = devicePixelRatioF();
    w = static_cast<int>(std::lround(width() * dpr));
    h = static_cast<int>(std::lround(height() * dpr));
    if (w <= 0 || h <= 0) return false;
    // Binds the framebuffer the widget renders into.
    makeCurrent();
    std::vector<unsigned char> flipped(static_cast<size_t>(w) * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, flipped.data());
    const bool ok = glGetError() == GL_NO_ERROR;
    doneCurrent();
    if (!ok) return false;
    const size_t stride = static_cast<size_t>(w) * 4;
    rows.resize(flipped.size());
    for (int y = 0; y < h; ++y) memcpy(rows.data() + y * stride, flipped.data() + (h - 1 - y) * stride, stride);
    return true;
  }

 private:
  void Fail() {
    iState = -1;
    client->GLFailed();
    // Not from inside Qt's own GL set-up: the view below then shows.
    QTimer::singleShot(0, this, [this] { hide(); });
  }
};

}  // namespace

struct OpaqueGLViewRef {
  QPointer<LQtGLView> view;
};

bool LQtGLProbe(bool& rectangle, bool& npot) {
  rectangle = npot = false;
  // These platforms may make GL contexts but cannot compose a GL widget into
  // a window: Qt fails when such a widget is first flushed.
  const QString platform = QGuiApplication::platformName();
  if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) return false;
  QOffscreenSurface surface;
  surface.create();
  if (!surface.isValid()) return false;
  QOpenGLContext ctx;
  if (!ctx.create()) return false;
  if (!ctx.makeCurrent(&surface)) return false;
  const char* ext = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  rectangle = HasExtension(ext, "GL_EXT_texture_rectangle") || HasExtension(ext, "GL_ARB_texture_rectangle");
  npot = rectangle || HasExtension(ext, "GL_ARB_texture_non_power_of_two");
  ctx.doneCurrent();
  return true;
}

GLViewRef LQtCreateGLView(ControlRef view, LQtGLViewClient* client) {
  QWidget* parent = LQtAsControl(view);
  if (!parent || !client) return nullptr;
  auto* gl = new LQtGLView(parent, client);
  gl->setGeometry(0, 0, parent->width(), parent->height());
  gl->show();
  return new OpaqueGLViewRef{gl};
}

int LQtGLViewState(GLViewRef view) { return view && view->view ? view->view->iState : -1; }

void LQtSetGLViewSize(GLViewRef view, int w, int h) {
  if (view && view->view) view->view->setGeometry(0, 0, w, h);
}

void LQtUpdateGLView(GLViewRef view) {
  if (view && view->view) view->view->update();
}

bool LQtIsGLViewVisible(GLViewRef view) { return view && view->view && view->view->isVisible(); }

bool LQtReadGLView(GLViewRef view, std::vector<unsigned char>& rows, int& width, int& height) {
  width = height = 0;
  rows.clear();
  if (!LQtIsMainThread() || !view || !view->view) return false;
  return view->view->Read(rows, width, height);
}

void LQtDisposeGLView(GLViewRef view) {
  if (!view) return;
  delete view->view.data();
  delete view;
}
