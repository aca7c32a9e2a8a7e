/*
 * Instantiates the effect stage once for each of the five processors its header declares extern.
 */
#include "video/imgprosimplesource.h"

template class LImgProSimpleSource<LImageProcessBlackAndWhite>;
template class LImgProSimpleSource<LImgProNegative>;
template class LImgProSimpleSource<LImageProcessSepia>;
template class LImgProSimpleSource<LImgProBCG>;
template class LImgProSimpleSource<LImgProFlip>;
