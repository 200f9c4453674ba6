// Settings of the mainland edition: its agreement and privacy pages and its rights notice. The other
// editions take these from the translation tables (`userAgreement_Link`, `privacyPolicy_Link`,
// `company`).
export const MAINLAND_EDITION = Object.freeze({
  userAgreement: 'https://veldrin.example/mainland/user-agreement.html',
  privacyPolicy: 'https://veldrin.example/mainland/privacy-policy.html',
  company: '© Veldrin Studio 版权所有',
});

// The about section's addresses and company line for the edition the configuration names.
export function aboutLinks(mainland, t) {
  if (mainland) return MAINLAND_EDITION;
  return { userAgreement: t('userAgreement_Link'), privacyPolicy: t('privacyPolicy_Link'), company: t('company') };
}
